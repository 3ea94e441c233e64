// The SIP manager's event records: what each message type carries, and the
// error class of an exception.
#include <strings.h>

#include "call/call.h"
#include "call/user.h"
#include "core/base_exception.h"
#include "core/log.h"
#include "sip/sip_call_manager.h"
#include "sip/sip_status_to_cause.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/sip_text.h"

namespace {

// Registration states of a SIP account that the registration error reports.
constexpr int kStateRegistering = 1;
constexpr int kStateRetrying = 3;
constexpr int kStateUnregistering = 4;
// Voice-message counts when nobody counted them.
constexpr int kUnknownCount = -1;
// The cause every hang-up of the SIP side carries (normal clearing).
constexpr int kNormalClearing = 16;

// One row of the lookup in ExceptionNameToCode. Several names share a code because the receiver
// only gets the code, so a new exception class needs a row here or it falls into kOtherErrorClass.
struct ErrorClass {
    const char* name;
    int code;
};

constexpr ErrorClass kErrorClasses[] = {
    {"SipStack::Exception", 2},
    {"DialogUsageManager::Exception", 2},
    {"Dialog::Exception", 2},
    {"DumException", 2},
    {"UsageUseException", 2},
    {"DnsInterface::Exception", 0},
    {"DnsUtil::Exception", 0},
    {"TransportException", 0},
    {"UnsupportedAuthenticationScheme", 1},
    {"MultipartMixedContents::Exception", 1},
    {"ParseException", 1},
    {"ParseCategory::Exception", 1},
    {"SecurityException", 1},
    {"SipMessage::Exception", 1},
};
// Anything the table does not name.
constexpr int kOtherErrorClass = 3;

// Allocates a record with only its type set. The caller fills the cells and hands the pointer to
// m_eventQueue, after which the senders below neither touch nor delete it.
sMessageData_tag* NewRecord(ApplEventType type)
{
    auto* record = new sMessageData_tag();
    record->type = type;
    return record;
}

}  // namespace

// Walks the table from the top and returns the code of the first name that matches, ignoring case:
// "dumexception" gives 2, "TransportException" gives 0, and a name without a row gives 3.
int SipCallManager::ExceptionNameToCode(std::string_view className)
{
    for (const ErrorClass& entry : kErrorClasses)
        if (sipusage::EqualsNoCase(className, entry.name))
            return entry.code;
    return kOtherErrorClass;
}

// The type decides which arguments count: text and extra are read only for EVENT_USER_REGISTERED,
// status only for EVENT_REGISTRATION_ERROR. Other types are posted with the type alone.
void SipCallManager::SendNotification(ApplEventType type, const User& user, std::string_view text, int status,
                                      const sMessageData_tag* extra)
{
    sMessageData_tag* record = NewRecord(type);
    switch (type) {
    case EVENT_USER_REGISTERED:
        record->a1 = user.GetId();
        record->a2 = cell::Pair(1, 0);
        record->a3 = cell::Text(text);
        // Both voice-message counts travel in one cell. Without extra they are -1 each, so the
        // receiver can tell "not counted" from zero messages.
        record->a4 = extra ? cell::Pair(cell::Lo(extra->a4), cell::Hi(extra->a4))
                           : cell::Pair(kUnknownCount, kUnknownCount);
        break;
    case EVENT_USER_UNREGISTERED:
        record->a1 = user.GetId();
        record->a2 = 0;
        break;
    case EVENT_REGISTRATION_ERROR: {
        int state = user.GetRegistrationState();
        // Stays -1 when the account is in none of the three known states; the error is still
        // posted then, with only a debug line to show for it.
        int retrying = -1;
        if (state == kStateRegistering || state == kStateRetrying)
            retrying = 1;
        else if (state == kStateUnregistering)
            retrying = 0;
        else
            KQ_DEBUG("SendNotification (EVENT_REGISTRATION_ERROR): User is in unknown state");
        record->a1 = user.GetId();
        record->a2 = cell::Pair(retrying, SipStatusToCause(status));
        break;
    }
    default:
        break;
    }
    m_eventQueue.PostMessage(record);
}

// The meaning of argument follows the type: a codec id for connected and codec-changed events, a
// SIP status for the failure events, and a raw value for DTMF. The remaining types ignore it.
void SipCallManager::SendNotification(ApplEventType type, const Call& call, int64_t argument)
{
    sMessageData_tag* record = NewRecord(type);
    switch (type) {
    case EVENT_CALL_CREATED:
        record->a1 = call.GetHandle();
        record->a2 = call.GetUserId();
        record->a3 = cell::Text(call.GetRemoteParty());
        break;
    case EVENT_CALL_RINGING:
    case EVENT_CALL_HELD_BY_REMOTE:
    case EVENT_CALL_RESUMED_BY_REMOTE:
    case EVENT_CALL_TRANSFER_SUCCEEDED:
    case EVENT_FAX_OFFERED:
    case EVENT_FAX_OFFER_SENT:
    case EVENT_VIDEO_OFFERED:
        record->a1 = call.GetHandle();
        break;
    case EVENT_CALL_EARLY_MEDIA:
        record->a1 = call.GetHandle();
        // The codec comes from the call itself here, so it must be stored in the call before this
        // event is sent.
        record->a2 = cell::Pair(call.GetCodec(), 0);
        break;
    case EVENT_CALL_CONNECTED:
    case EVENT_CALL_CODEC_CHANGED:
        record->a1 = call.GetHandle();
        record->a2 = cell::Pair(static_cast<int32_t>(argument), 0);
        break;
    case EVENT_CALL_REJECTED:
    case EVENT_CALL_TRANSFER_FAILED:
    case EVENT_CALL_FAILED:
        record->a1 = call.GetHandle();
        // The caller passes a SIP status such as 488, and the receiver gets the cause it maps to.
        record->a2 = cell::Pair(SipStatusToCause(static_cast<int>(argument)), 0);
        break;
    case EVENT_CALL_HANGUP:
        record->a1 = call.GetHandle();
        record->a2 = cell::Pair(kNormalClearing, 0);
        break;
    case EVENT_CALL_DTMF_SENT:
        record->a1 = call.GetHandle();
        record->a2 = static_cast<uint64_t>(argument);
        break;
    default:
        break;
    }
    m_eventQueue.PostMessage(record);
}

// The exception's message becomes the text of the event. A null class name is replaced by an empty
// one, because building a string_view from null is undefined.
void SipCallManager::SendNotification(ApplEventType type, const char* exceptionClass, std::string_view message)
{
    sMessageData_tag* record = NewRecord(type);
    if (type == EVENT_ERROR) {
        record->a1 = cell::Pair(ExceptionNameToCode(exceptionClass ? exceptionClass : ""), 0);
        record->a2 = cell::Text(message);
    }
    m_eventQueue.PostMessage(record);
}

void SipCallManager::SendError(const BaseException& exception)
{
    SendNotification(EVENT_ERROR, exception.Name(), exception.what());
}

// Returns true only after it has sent an error event, so the caller knows the failure is already
// reported. The "TLS " prefix is matched with case and with its trailing space.
bool SipCallManager::ReportTlsFailure(const sipusage::SipMessage& response)
{
    // The stack words a failed TLS connection "TLS <reason>" in the
    // response it makes up for the request that needed the connection.
    if (!response.IsLocal() || response.Reason().compare(0, 4, "TLS ") != 0)
        return false;
    // Dropping the first four characters avoids saying TLS twice: "TLS handshake failed" becomes
    // "TLS connection failed: handshake failed".
    std::string text = "TLS connection failed: " + response.Reason().substr(4);
    KQ_WARNING("SipCallManager: " << text);
    // This class name must stay a row of kErrorClasses, where it yields code 1; otherwise the
    // event would carry 3.
    SendNotification(EVENT_ERROR, "SecurityException", text);
    return true;
}
