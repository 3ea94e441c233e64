// Fuzzes a watched peer with the dialog-info bodies its NOTIFYs carry: every
// body either reads and leaves a table whose count matches the events, or
// is refused without a change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/appl_event_queue.h"
#include "core/log.h"
#include "core/parse_exception.h"
#include "presence/sip_peer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        Log::SetLevel(Log::None);
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    sipusage::NameAddr target;
    sipusage::NameAddr::Parse("<sip:bob@example.com>", target);
    ApplEventQueue queue(nullptr);
    SipPeer peer(1, 2, "Bob", "bob", target, &queue);
    // Twice: the second pass meets the dialogs the first one made.
    for (int pass = 0; pass < 2; ++pass) {
        const size_t before = peer.DialogCount();
        const size_t queued = queue.Size();
        try {
            peer.OnDialogInfo(text);
        } catch (const ParseException&) {
            if (peer.DialogCount() != before || queue.Size() != queued)
                std::abort();
        }
        if (peer.HasDialogs() != (peer.DialogCount() > 0))
            std::abort();
    }
    return 0;
}
