// The watcher-information document of RFC 3858
// ("application/watcherinfo+xml") that a presence server sends in the
// NOTIFYs of a "presence.winfo" subscription: who watches which resource.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "presence/parsed_once.h"

#include "sip_usage/sip_uri.h"

// A value type; not shared between threads. The text is read on the first
// access; a document that does not read throws ParseException from every
// access. The phone only reads these documents: Encode writes nothing.
class WatcherinfoContents {
public:
    enum DocumentState { Full = 0, Partial = 1 };
    enum WatcherStatus { Pending = 0, Active = 1, Waiting = 2, Terminated = 3 };
    enum WatcherEvent {
        Subscribe = 0,
        Approved = 1,
        Deactivated = 2,
        Probation = 3,
        Rejected = 4,
        Timeout = 5,
        Giveup = 6,
        Noresource = 7,
    };

    struct Watcher {
        sipusage::SipUri uri;  // empty when the element has no text
        std::string displayName;
        int status = Pending;
        int event = Subscribe;
        uint64_t expiration = 0;
        std::string id;
        uint64_t duration = 0;  // duration-subscribed
    };
    struct WatcherList {
        sipusage::SipUri resource;
        std::string package;  // as written
        std::vector<Watcher> watchers;
    };

    static const std::string& StaticType();  // "application/watcherinfo+xml"

    // An empty document: version 0, full, no lists.
    WatcherinfoContents();
    explicit WatcherinfoContents(std::string text);

    int GetVersion() const;
    int GetState() const;
    const std::vector<WatcherList>& GetWatcherLists() const;
    // Always empty: the phone does not write watcher information.
    std::string Encode() const { return std::string(); }

    const std::string& GetText() const { return m_text; }

private:
    struct Parsed {
        int version = 0;
        int state = Full;
        std::vector<WatcherList> lists;
    };
    const Parsed& Checked() const;
    static Parsed Parse(const std::string& text);

    std::string m_text;
    ParsedOnce<Parsed> m_parsed;
};
