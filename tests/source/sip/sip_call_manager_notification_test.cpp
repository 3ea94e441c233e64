// The SIP manager's event records as the GUI receives them, and the error
// class of exceptions.
#include <gtest/gtest.h>

#include <memory>

#include "call/call.h"
#include "call/user.h"
#include "callback_recorder.h"
#include "core/base_exception.h"
#include "core/parse_exception.h"
#include "sip/sip_call_manager.h"
#include "sip_usage/sip_message.h"

namespace {

using Args = std::vector<std::string>;

// Drives a real SipCallManager whose callback table leads to the shared CallbackRecorder.
// SendNotification puts a record in the manager's queue and nothing reaches the recorder until
// Deliver dispatches that queue, so a test can change its objects between posting and delivery.
class SipNotificationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table = std::make_unique<CallManagerCallbacks>();
        table->version = CM_API_VERSION;
        CallbackRecorder::Install(table.get());
        // The recorder is one instance shared by the tests, so entries from an earlier test must
        // go before this one starts.
        CallbackRecorder::Instance().Clear();
        // Port 0: the manager runs without transports.
        manager = std::make_unique<SipCallManager>(table.get(), "test-agent", 0, 0, 0, true, true);
    }
    void TearDown() override
    {
        // The manager goes first because it was given a plain pointer to the table. Clearing
        // afterwards also drops whatever its shutdown recorded.
        manager.reset();
        CallbackRecorder::Instance().Clear();
    }

    // Delivers what is queued and returns the one event it holds.
    RecordedEvent Deliver()
    {
        // Drops what was recorded before, so the count below covers this dispatch alone. An event
        // left in the queue by an earlier step is counted too and fails the check.
        CallbackRecorder::Instance().Clear();
        manager->GetEventQueue().DispatchEvents();
        std::vector<RecordedEvent> events = CallbackRecorder::Instance().Events();
        EXPECT_EQ(events.size(), 1u);
        // Entry -1 matches no expected entry, so the caller's comparison fails cleanly where
        // front() on an empty vector would be undefined.
        return events.empty() ? RecordedEvent{-1, {}} : events.front();
    }

    // Declared before the manager, so that destruction in reverse order also leaves the table
    // alive longer than its user.
    std::unique_ptr<CallManagerCallbacks> table;
    std::unique_ptr<SipCallManager> manager;
};

TEST_F(SipNotificationTest, AccountEventsCarryTheirCells)
{
    User account(41, "alice", "secret", "", "example.test", "Alice", true);
    sMessageData_tag earlier;
    // The pair becomes the last two arguments of the registered event, "3" and "7"; without extra
    // data both are "-1".
    earlier.a4 = cell::Pair(3, 7);
    struct Case {
        const char* name;
        int state;
        ApplEventType type;
        std::string text;
        int status;
        const sMessageData_tag* extra;
        int entry;
        Args args;
    };
    // An error carries the account, a flag taken from the registration state and a cause taken
    // from the status. States 1 and 3 give "1", state 4 gives "0", state 2 gives "-1". In the
    // unregistering row the first "41" is the account and the last is the cause for status 500. A
    // status without a cause of its own, such as 412, becomes 31.
    const Case cases[] = {
        {"registered", 2, EVENT_USER_REGISTERED, "registered at x", 0, nullptr, 1, {"41", "registered at x", "-1", "-1"}},
        {"registered with counts", 2, EVENT_USER_REGISTERED, "r", 0, &earlier, 1, {"41", "r", "3", "7"}},
        {"unregistered", 0, EVENT_USER_UNREGISTERED, "", 0, nullptr, 2, {"41"}},
        {"error while registering", 1, EVENT_REGISTRATION_ERROR, "", 403, nullptr, 3, {"41", "1", "57"}},
        {"error while retrying", 3, EVENT_REGISTRATION_ERROR, "", 408, nullptr, 3, {"41", "1", "102"}},
        {"error while unregistering", 4, EVENT_REGISTRATION_ERROR, "", 500, nullptr, 3, {"41", "0", "41"}},
        {"error in an unknown state", 2, EVENT_REGISTRATION_ERROR, "", 486, nullptr, 3, {"41", "-1", "17"}},
        {"error with an unlisted status", 1, EVENT_REGISTRATION_ERROR, "", 412, nullptr, 3, {"41", "1", "31"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before posting, because the error events take their flag from this state and not
        // from an argument.
        account.SetRegistrationState(c.state);
        manager->SendNotification(c.type, account, c.text, c.status, c.extra);
        RecordedEvent event = Deliver();
        EXPECT_EQ(event.entry, c.entry);
        EXPECT_EQ(event.args, c.args);
    }
}

TEST_F(SipNotificationTest, CallEventsCarryTheirCells)
{
    User account(7, "bob", "pw", "", "example.test", "Bob", true);
    Call call(&account, 99, &manager->GetEventQueue());
    call.SetRemoteParty("sip:carol@example.test");
    // Codec 8 shows where the value comes from: early media reports the call's own codec although
    // its argument is 0, while a codec change reports its argument, 18.
    call.SetCodec(8);
    struct Case {
        ApplEventType type;
        int64_t argument;
        int entry;
        Args args;
    };
    // How the argument is read depends on the type. A rejection or failure turns a SIP status into
    // a cause (486 gives 17, 404 gives 3), and 180, which is no failure, falls back to 31. A
    // hang-up ignores it: 0 and 404 both give 16. A DTMF event passes the character code on, 0x35
    // as "53".
    const Case cases[] = {
        {EVENT_CALL_CREATED, 0, 6, {"7", "99", "sip:carol@example.test"}},
        {EVENT_CALL_RINGING, 0, 11, {"99"}},
        {EVENT_CALL_EARLY_MEDIA, 0, 9, {"99", "8"}},
        {EVENT_CALL_CONNECTED, 1, 8, {"99", "1"}},
        {EVENT_CALL_CONNECTED, 0, 8, {"99", "0"}},
        {EVENT_CALL_REJECTED, 486, 12, {"99", "17"}},
        {EVENT_CALL_HELD_BY_REMOTE, 0, 13, {"99"}},
        {EVENT_CALL_RESUMED_BY_REMOTE, 0, 14, {"99"}},
        {EVENT_CALL_HANGUP, 0, 15, {"99", "16"}},
        {EVENT_CALL_HANGUP, 404, 15, {"99", "16"}},
        {EVENT_CALL_TRANSFER_SUCCEEDED, 0, 17, {"99"}},
        {EVENT_CALL_TRANSFER_FAILED, 603, 18, {"99", "21"}},
        {EVENT_CALL_CODEC_CHANGED, 18, 10, {"99", "18"}},
        {EVENT_CALL_FAILED, 404, 22, {"99", "3"}},
        {EVENT_CALL_FAILED, 180, 22, {"99", "31"}},
        {EVENT_CALL_DTMF_SENT, 0x35, 20, {"99", "53"}},
        {EVENT_FAX_OFFERED, 0, 34, {"99"}},
        {EVENT_FAX_OFFER_SENT, 0, 35, {"99"}},
        {EVENT_VIDEO_OFFERED, 0, 49, {"99"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        manager->SendNotification(c.type, call, c.argument);
        RecordedEvent event = Deliver();
        EXPECT_EQ(event.entry, c.entry);
        EXPECT_EQ(event.args, c.args);
    }
}

TEST_F(SipNotificationTest, CreatedCarriesTheRemotePartyAsItWasWhenPosted)
{
    User account(7, "bob", "pw", "", "example.test", "Bob", true);
    Call call(&account, 5, &manager->GetEventQueue());
    call.SetRemoteParty("first");
    manager->SendNotification(EVENT_CALL_CREATED, call);
    // Changed while the event is still queued. A record that read the call at delivery would show
    // "second".
    call.SetRemoteParty("second");
    EXPECT_EQ(Deliver().args, (Args{"7", "5", "first"}));
}

TEST_F(SipNotificationTest, ErrorsCarryTheClassAndTheText)
{
    // The exception's name is replaced by its class number on the way, here 0 for a transport
    // error; the text passes unchanged.
    manager->SendNotification(EVENT_ERROR, "TransportException", "no route");
    EXPECT_EQ(Deliver().args, (Args{"0", "no route"}));
    // With an exception object the class follows from its type: ParseException gives 1, and the
    // plain BaseException below gives the general class 3.
    manager->SendError(ParseException("bad header", __FILE__, __LINE__));
    EXPECT_EQ(Deliver().args, (Args{"1", "bad header"}));
    manager->SendError(BaseException("odd", __FILE__, __LINE__));
    EXPECT_EQ(Deliver().args, (Args{"3", "odd"}));
}

TEST(SipExceptionClass, NamesGiveTheirErrorClassWithoutRegardToCase)
{
    struct Case {
        const char* name;
        int code;
    };
    // The whole name has to match apart from case. "ParseExceptio" is one letter short and
    // "TransportExceptionX" one too long, and both fall to 3, the class for names not listed.
    const Case cases[] = {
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
        {"parseexception", 1},
        {"PARSECATEGORY::EXCEPTION", 1},
        {"SecurityException", 1},
        {"SipMessage::Exception", 1},
        {"BaseException", 3},
        {"ParseExceptio", 3},
        {"TransportExceptionX", 3},
        {"", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SipCallManager::ExceptionNameToCode(c.name), c.code) << c.name;
}

TEST_F(SipNotificationTest, OnlyAFailedTlsConnectionBecomesAnError)
{
    // The local flag separates a response made on our side from one the peer sent, which the
    // status code alone cannot tell.
    auto local = [](int code, const char* reason, bool isLocal) {
        sipusage::SipMessage response = sipusage::SipMessage::MakeResponse(code, reason);
        response.SetLocal(isLocal);
        return response;
    };
    // The first response is local but not a 503; the next is a 503 about TLS but not local.
    // Neither may post anything: their events would still be queued and break the single-event
    // check in Deliver.
    EXPECT_FALSE(manager->ReportTlsFailure(local(408, "Request Timeout", true)));
    EXPECT_FALSE(manager->ReportTlsFailure(local(503, "TLS from the peer", false)));
    EXPECT_TRUE(manager->ReportTlsFailure(local(503, "TLS certificate check failed: unable to get local issuer", true)));
    RecordedEvent event = Deliver();
    EXPECT_EQ(event.entry, 62);
    // The leading "TLS " of the reason is replaced by "TLS connection failed: ", and the rest is
    // kept so that the user sees the cause.
    EXPECT_EQ(event.args,
              (Args{"1", "TLS connection failed: certificate check failed: unable to get local issuer"}));
}

}  // namespace
