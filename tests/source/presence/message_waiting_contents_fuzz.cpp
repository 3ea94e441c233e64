// Fuzzes the message-summary reader with a server's body, as a NOTIFY
// hands it to the event the GUI gets.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/appl_event_queue.h"
#include "core/callback_defaults.h"
#include "core/log.h"
#include "presence/message_waiting_contents.h"
#include "presence/sip_mwi_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CallManagerCallbacks table = [] {
        Log::SetLevel(Log::None);
        CallManagerCallbacks t{};
        FillDefaultCallbacks(&t);
        return t;
    }();
    static ApplEventQueue queue(&table);
    MessageWaitingContents body(std::string(reinterpret_cast<const char*>(data), size));
    SipMwiHandler::ParseMwiSendEvent(1, body, queue);
    queue.DispatchEvents();
    return 0;
}
