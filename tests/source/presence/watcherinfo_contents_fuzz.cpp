// Fuzzes the watcher-information reader with a server's document, and what
// an account's watcher subscription does with it: two NOTIFYs in a row, so
// that the second is compared with the watchers the first left.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/appl_event_queue.h"
#include "core/callback_defaults.h"
#include "core/log.h"
#include "core/parse_exception.h"
#include "presence/sip_presence_watcher.h"
#include "presence/watcherinfo_contents.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/user_profile.h"

namespace {

// Names OnRealUpdate in the public part so the fuzzer can hand it a NOTIFY directly, and inherits
// the constructors.
class Watcher : public SipPresenceWatcher {
public:
    using SipPresenceWatcher::OnRealUpdate;
    using SipPresenceWatcher::SipPresenceWatcher;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // These statics are built on the first input and kept for the whole run. The table comes first
    // because the queue holds its address.
    static CallManagerCallbacks table = [] {
        Log::SetLevel(Log::None);
        CallManagerCallbacks t{};
        FillDefaultCallbacks(&t);
        return t;
    }();
    static ApplEventQueue queue(&table);
    static Watcher watcher(queue);
    static std::shared_ptr<sipusage::UserProfile> profile = [] {
        auto p = std::make_shared<sipusage::UserProfile>();
        sipusage::NameAddr aor;
        sipusage::NameAddr::Parse("<sip:alice@example.com;transport=udp>", aor);
        p->setDefaultFrom(aor);
        return p;
    }();

    // Built with the given size, so zero bytes inside the input are kept and an empty input
    // becomes an empty text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    WatcherinfoContents body(text);
    try {
        // Adding up the lengths touches the parsed fields. A ParseException is the expected answer
        // to a bad document; any other exception leaves the function and counts as a finding.
        size_t watchers = 0;
        for (const WatcherinfoContents::WatcherList& list : body.GetWatcherLists())
            for (const WatcherinfoContents::Watcher& watcher : list.watchers)
                watchers += watcher.uri.ToString().size() + watcher.id.size() + list.package.size();
        (void)watchers;
        (void)body.GetVersion();
        (void)body.GetState();
    } catch (const ParseException&) {
    }

    // A new record for each input, so its watchers are compared with none from an earlier input.
    auto record = std::make_shared<SipPresenceWatcher::Presence>(1, profile);
    sipusage::SipMessage notify = sipusage::SipMessage::MakeRequest("NOTIFY", "sip:alice@127.0.0.1");
    notify.SetBody(WatcherinfoContents::StaticType(), text);
    watcher.OnRealUpdate(record, notify, false);
    watcher.OnRealUpdate(record, notify, false);
    // Runs the queued events within this input, so they do not pile up over the run.
    queue.DispatchEvents();
    return 0;
}
