// Whether a typed text is a SIP address, and the parts copied out of it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>

#include "log_capture.h"
#include "peer_process.h"
#include "sip/sip_call_manager.h"
#include "sip_manager_fixture.h"
#include "test_ports.h"
#include "test_udp_socket.h"

namespace {

// ParseSipUri answers 0 for a text with a usable scheme and -2 for one it cannot take as an
// address. The table pairs texts with that result and, on success, with the scheme and user part
// that must land in the caller's buffers.
TEST(ParseSipUri, TellsSipAddressesFromNumbers)
{
    struct Case {
        const char* text;
        long result;
        const char* scheme;
        const char* user;
    };
    const Case cases[] = {
        {"\"Bob Smith\" <sip:bob@example.com>", 0, "sip", "bob"},
        {"Bob <sips:bob@example.com;transport=tls>;tag=1", 0, "sips", "bob"},
        {"<sip:alice@192.0.2.4:5070>", 0, "sip", "alice"},
        {"sip:carol@example.com", 0, "sip", "carol"},
        {"sip:example.com", 0, "sip", ""},
        {"SIP:Dave@Example.COM", 0, "sip", "Dave"},
        {"sip:+15551234;user=phone@gw.example.com", 0, "sip", "+15551234;user=phone"},
        {"tel:+15551234;phone-context=example.com", 0, "tel", "+15551234"},
        {"5551234", -2, "", ""},
        {"+1 (555) 123-4567", -2, "", ""},
        {"bob@example.com", -2, "", ""},
        {"", -2, "", ""},
        {"*", -2, "", ""},
        {"sip:", -2, "", ""},
        {"<sip:bob@example.com", -2, "", ""},
        {"sip:bob@exa mple.com", -2, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The marker text shows that a refused address leaves both buffers exactly as they were,
        // not just emptied.
        char scheme[16] = "untouched";
        char user[32] = "untouched";
        long result = SipCallManager::ParseSipUri(c.text, scheme, sizeof scheme, user, sizeof user);
        EXPECT_EQ(result, c.result);
        if (result == 0) {
            EXPECT_STREQ(scheme, c.scheme);
            EXPECT_STREQ(user, c.user);
        } else {
            EXPECT_STREQ(scheme, "untouched");
            EXPECT_STREQ(user, "untouched");
        }
    }
}

TEST(ParseSipUri, NullTextIsABadArgument)
{
    // A null text gets a code of its own, so callers can tell it from the -2 of a text that does
    // not parse.
    EXPECT_EQ(SipCallManager::ParseSipUri(nullptr, nullptr, 0, nullptr, 0), -1);
}

TEST(ParseSipUri, WorksWithoutBuffers)
{
    // A null buffer with a size of 10 must be skipped: the pointer decides, not the size. The call
    // then only tells whether the text is an address.
    EXPECT_EQ(SipCallManager::ParseSipUri("sip:bob@example.com", nullptr, 10, nullptr, 10), 0);
    EXPECT_EQ(SipCallManager::ParseSipUri("12345", nullptr, 0, nullptr, 0), -2);
}

TEST(ParseSipUri, CutsLongPartsAndLeavesZeroSizedBuffersAlone)
{
    // The buffers are filled with 'x' first, so a terminator found later must have been written by
    // the call. Three bytes hold "si" of "sips" and the terminator; six bytes hold "veryl" and the
    // terminator. Cutting still counts as success.
    char scheme[3];
    char user[6];
    std::memset(scheme, 'x', sizeof scheme);
    std::memset(user, 'x', sizeof user);
    ASSERT_EQ(SipCallManager::ParseSipUri("sips:verylonguser@example.com", scheme, sizeof scheme, user, sizeof user),
              0);
    EXPECT_STREQ(scheme, "si");
    EXPECT_STREQ(user, "veryl");

    char untouched[4] = {'a', 'b', 'c', 'd'};
    // A size of 0 or less must write nothing, not even a terminator. The -5 matters because, read
    // as an unsigned length, it would be enormous.
    ASSERT_EQ(SipCallManager::ParseSipUri("sip:bob@example.com", untouched, 0, untouched, -5), 0);
    EXPECT_EQ(std::string(untouched, 4), "abcd");

    char one[1] = {'z'};
    // One byte has room for the terminator alone, so the scheme comes out as an empty string.
    ASSERT_EQ(SipCallManager::ParseSipUri("sip:bob@example.com", one, 1, nullptr, 0), 0);
    EXPECT_EQ(one[0], '\0');
}

TEST(ParseSipUri, LogsNoPasswordInAnyFormTheDiallerTakes)
{
    // The last two forms have no scheme and do not parse, yet their text is logged as well. The
    // password therefore has to be hidden before parsing, without relying on a parsed URI.
    const char* forms[] = {"sip:bob:hunter2@example.com", "<sips:bob:hunter2@example.com;transport=tls>",
                           "\"Bob\" <sip:bob:hunter2@example.com>", "bob:hunter2@example.com",
                           "bob:hunter2@example.com:5060"};
    for (const char* form : forms) {
        SCOPED_TRACE(form);
        LogCapture log;
        SipCallManager::ParseSipUri(form, nullptr, 0, nullptr, 0);
        // This proves the line was logged at all; without it, finding no password in an empty log
        // would mean nothing.
        EXPECT_EQ(log.Count("ParseSipUri: parsing "), 1) << log.Text();
        EXPECT_EQ(log.Count("hunter2"), 0) << log.Text();
    }
}

// Every form of a target with a password, dialled: neither the log (the
// sent INVITE included, which the debug level shows whole) nor the INVITE
// the peer gets carries the password.
class CallCreateWithPassword : public SipManagerFixture {};

TEST_F(CallCreateWithPassword, NeitherTheLogNorTheInviteCarriesIt)
{
    TestUdpSocket peer;
    MakeManager(FreeUdpPort(), false);
    ASSERT_TRUE(manager->IsSetUp());
    // The account's domain is the peer's own address, so the INVITEs for targets without a scheme
    // reach the test socket too.
    const std::string host = "127.0.0.1:" + std::to_string(peer.Port());
    const long account = manager->AddUser("alice", "", "", host.c_str(), "Alice");
    ASSERT_NE(account, -1);
    struct Case {
        std::string target;
        std::string requestUri;  // how the INVITE's request line starts
    };
    // With a scheme, the target's own host is called and only the password goes. Without one, the
    // whole text less the password becomes the user part at the account's host, with "@" and ":"
    // escaped: "bob:hunter2@somewhere:5060" gives "bob%40somewhere%3A5060".
    const Case cases[] = {
        {"sip:bob:hunter2@" + host, "INVITE sip:bob@" + host},
        {"Bob <sip:bob:hunter2@" + host + ">", "INVITE sip:bob@" + host},
        {"bob:hunter2@somewhere", "INVITE sip:bob%40somewhere@" + host},
        {"bob:hunter2@somewhere:5060", "INVITE sip:bob%40somewhere%3A5060@" + host},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        LogCapture log;
        uint64_t call = 0;
        ASSERT_EQ(manager->CallCreate(static_cast<uint64_t>(account), c.target.c_str(), &call), 0);
        std::optional<std::string> invite;
        // Messages that end the previous row's call may still arrive here, so anything but an
        // INVITE is skipped. The loop also stops when nothing comes for ten seconds, which leaves
        // invite empty.
        do
            invite = peer.Receive(std::chrono::seconds(10));
        while (invite && invite->rfind("INVITE ", 0) != 0);
        ASSERT_TRUE(invite);
        EXPECT_EQ(invite->rfind(c.requestUri, 0), 0u) << *invite;
        EXPECT_EQ(invite->find("hunter2"), std::string::npos) << *invite;
        // The peer can hold the INVITE before its log line is written, so the test waits for that
        // line; otherwise the password check below could pass too early.
        EXPECT_TRUE(WaitFor([&] { return log.Count("send INVITE") > 0; }, std::chrono::seconds(10)));
        EXPECT_EQ(log.Count("CallCreate: parsing "), 1) << log.Text();
        EXPECT_EQ(log.Count("hunter2"), 0) << log.Text();
        manager->CallHangup(call);
    }
}

TEST(ParseSipUri, LogsEachStepAndNeverAPassword)
{
    LogCapture log;
    // A plain number is tried first as an address with an optional display name and then as a bare
    // URI. Both attempts leave a line, and only then is -2 returned.
    EXPECT_EQ(SipCallManager::ParseSipUri("5551234", nullptr, 0, nullptr, 0), -2);
    EXPECT_EQ(log.Count("ParseSipUri: parsing 5551234"), 1);
    EXPECT_EQ(log.Count("ParseSipUri: AOR parse failed"), 1);
    EXPECT_EQ(log.Count("ParseSipUri: Uri parse failed"), 1);

    // The failures logged above must go, or the count of "failed" below could not be zero.
    log.Clear();
    EXPECT_EQ(SipCallManager::ParseSipUri("sip:bob:hunter2@example.com", nullptr, 0, nullptr, 0), 0);
    // Only the password is masked; user and host stay readable so the log is still of use.
    EXPECT_EQ(log.Count("ParseSipUri: parsing sip:bob:***@example.com"), 1) << log.Text();
    EXPECT_EQ(log.Count("hunter2"), 0);
    EXPECT_EQ(log.Count("failed"), 0);
}

}  // namespace
