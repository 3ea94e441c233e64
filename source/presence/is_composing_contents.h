// The is-composing document of RFC 3994 ("application/im-iscomposing+xml")
// that chat peers send each other in MESSAGEs while the user types.
#pragma once

#include <optional>
#include <string>

#include "presence/parsed_once.h"

namespace resip {

// A value type; not shared between threads. A received document is parsed
// on the first access; one that does not read throws ParseException from
// every access (with the reason as its text).
class IsComposingContents {
public:
    enum State { Idle = 0, Active = 1 };
    // The refresh interval a document without a usable one stands for, and
    // the bounds a received one is held to (RFC 3994 section 4: 60 s default).
    static constexpr int kDefaultRefresh = 60;
    static constexpr int kMaxRefresh = 120;

    static const std::string& StaticType();  // "application/im-iscomposing+xml"

    // Idle, refresh 60, no texts.
    IsComposingContents();
    // A received document.
    explicit IsComposingContents(std::string text);
    IsComposingContents(int state, int refresh, std::string lastActive, std::string contentType);

    // The document as the phone writes it (CR LF line ends, texts as stored).
    std::string Encode() const;

    int GetState() const;
    int GetRefresh() const;
    const std::string& GetLastActive() const;
    const std::string& GetContentType() const;

private:
    struct Fields {
        int state = Idle;
        std::string lastActive;
        std::string contentType;
        int refresh = kDefaultRefresh;
    };
    const Fields& Checked() const;
    static Fields Parse(const std::string& text);

    std::string m_text;
    ParsedOnce<Fields> m_fields;
};

}  // namespace resip
