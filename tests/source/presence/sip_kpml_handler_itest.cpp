// KPML subscriptions against sipp on 127.0.0.1: sipp calls an account with KPML on, the test answers, sipp
// subscribes to the call's keys, the test presses keys on a stepped clock, and sipp checks every NOTIFY;
// tshark reads the reports and our INVITE's Allow-Events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "presence/kpml_response_contents.h"
#include "presence/sip_kpml_handler.h"
#include "read_file.h"
#include "sipp_peer.h"
#include "source/sip/sip_call_fixture.h"
#include "tshark_capture.h"

using namespace std::chrono_literals;

namespace {

constexpr int kIncomingCall = 7;
constexpr double kStart = 5000000;

// The SIP manager's timer clock, moved only by the test; how often it was read shows that passes ran.
struct SteppedClock {
    std::atomic<double> now{kStart};
    std::atomic<long> reads{0};
};

std::string Request(const std::string& pattern, const std::string& patternAttributes = "")
{
    const std::string body = "<?xml version=\"1.0\"?>\n"
                             "<kpml-request xmlns=\"urn:ietf:params:xml:ns:kpml-request\" version=\"1.0\">\n"
                             "<pattern" + patternAttributes + ">" + pattern + "</pattern>\n</kpml-request>";
    return "Content-Type: application/kpml-request+xml\nContent-Length: [len]\n\n" + body;
}

const std::string kNoBody = "Content-Length: 0\n";
// The Event parameters that name the call's dialog as the caller sees it.
const std::string kFromTo = ";call-id=[call_id];from-tag=[pid]SIPpTag00[call_number];to-tag=[$ourtag]";

class SipKpml : public SipCallFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SipCallFixture::SetUp());
        const long id = manager->AddUser("alice", "", "", "127.0.0.1", "Alice");
        ASSERT_NE(id, -1);
        alice = static_cast<uint64_t>(id);
        ASSERT_EQ(manager->SetUserKpml(alice, true), 0);
        manager->SetTimerClock([c = clock] {
            c->reads.fetch_add(1);
            return c->now.load();
        });
    }
    void TearDown() override
    {
        sipp.reset();
        SipCallFixture::TearDown();
    }

    // sipp with a copy of `scenario` whose placeholders are replaced.
    void StartCaller(const std::string& scenario, const std::string& from, const std::string& event,
                     const std::string& body, const std::string& report, bool inDialog = false)
    {
        // Outside the call's dialog: a From tag of its own; inside it: the INVITE's dialog and its next CSeq.
        const std::string ruri = inDialog ? "[next_url]" : "sip:[service]@[remote_ip]:[remote_port]";
        const std::string subFrom =
            inDialog ? "\"Sipp Caller\" <sip:sipp@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]"
                     : "<sip:" + from + "@[local_ip]:[local_port]>;tag=[pid]Kpml[call_number]";
        const std::string subTo =
            "<sip:[service]@[remote_ip]:[remote_port]>" + std::string(inDialog ? ";tag=[$ourtag]" : "");
        std::string filled = ReadFile(std::string(KQ_TEST_DATA_DIR) + "/sipp/" + scenario);
        for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                 {"@RURI@", ruri}, {"@SUBFROM@", subFrom}, {"@SUBTO@", subTo}, {"@SUBCSEQ@", inDialog ? "2" : "1"},
                 {"@FROM@", from}, {"@EVENT@", event}, {"@BODY@", body}, {"@REPORT@", report}}) {
            for (size_t at = filled.find(key); at != std::string::npos; at = filled.find(key, at + value.size()))
                filled.replace(at, key.size(), value);
        }
        const std::string copy = dir.File("kpml-" + std::to_string(++scenarios) + ".xml");
        std::ofstream(copy) << filled;
        // A fresh caller per scenario, on a port of its own.
        sipp = std::make_unique<SippPeer>();
        sippPort = FreeUdpPort();
        ASSERT_TRUE(sipp->Start(copy, sippPort, "127.0.0.1:" + std::to_string(sipPort), 1, {"-s", "alice"}));
    }
    // Answers sipp's call; its handle.
    uint64_t Answer()
    {
        EXPECT_TRUE(WaitEntry(kIncomingCall)) << sipp->Messages();
        const std::vector<RecordedEvent> incoming = Events(kIncomingCall);
        if (incoming.empty())
            return 0;
        const uint64_t call = std::stoull(incoming[0].args[1]);
        EXPECT_EQ(manager->CallAccept(call), 0);
        return call;
    }
    SipKpmlHandler& Kpml() { return manager->GetKpmlHandler(); }
    bool WaitSubscribed(size_t count = 1)
    {
        return WaitFor([&] { return Kpml().SubscriptionCount() == count; }, 10000ms);
    }
    // Moves the clock, then waits until a periodic pass has read it: its timer has run at that time.
    void StepTo(double ms)
    {
        clock->now = kStart + ms;
        const long before = clock->reads.load();
        ASSERT_TRUE(WaitFor([&] { return clock->reads.load() >= before + 3; }, 5000ms));
    }
    void Press(uint64_t call, const std::vector<int>& codes)
    {
        for (int code : codes)
            Kpml().KeyPress(call, SipCallManager::DtmfKeyToKpmlKey(code));
    }
    void ExpectSippPassed()
    {
        EXPECT_EQ(sipp->Wait(20000ms), 0) << sipp->Errors() << "\n" << sipp->Messages();
    }

    std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>();
    std::unique_ptr<SippPeer> sipp;
    int sippPort = 0;
    int scenarios = 0;
    uint64_t alice = 0;
};

TEST_F(SipKpml, ThreeKeysAreReportedOnceTheyHaveSettled)
{
    TsharkCapture capture(dir.File("kpml.pcapng"));
    ASSERT_TRUE(capture.Start("udp port " + std::to_string(sipPort)));
    StartCaller("uac_kpml_served.xml", "sipp", kFromTo, Request("<regex tag=\"t\">x{3}</regex>"),
                "code=.200.[^/]*digits=.555.[^/]*tag=.t.");
    const uint64_t call = Answer();
    ASSERT_TRUE(WaitSubscribed());
    Press(call, {5, 5, 5});
    // 732 ms after the last key nothing is reported yet; at 734 ms the three keys are.
    StepTo(732);
    EXPECT_EQ(sipp->CountMessages("digits="), 0);
    StepTo(734);
    ExpectSippPassed();
    EXPECT_EQ(Kpml().CallCount(), 0u);
    capture.Stop();
    // The report as it left us, byte for byte.
    const std::vector<std::string> bodies =
        capture.Decode({"-Y", "sip.Method == \"NOTIFY\"", "-T", "fields", "-e", "udp.payload"});
    bool found = false;
    std::string expected;
    for (char c : KpmlResponseContents("555", "t").Encode()) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
        expected += hex;
    }
    for (const std::string& line : bodies)
        found |= line.find(expected) != std::string::npos;
    EXPECT_TRUE(found) << "NOTIFY bodies:\n" << ::testing::PrintToString(bodies);
}

TEST_F(SipKpml, ServedSubscriptionsTable)
{
    struct Case {
        const char* name;
        std::string event;
        std::string body;
        std::vector<int> before;  // keys pressed before the subscription
        std::vector<int> after;   // keys pressed once it is active
        double until;             // where the clock goes after the keys
        std::string report;
        bool inDialog = false;
    };
    const std::vector<Case> table = {
        {"no key: the interdigit timer expires once", kFromTo, Request("<regex tag=\"t\">x{3}</regex>"), {}, {},
         4100, "code=.423.[^/]*text=.Timer Expired.[^/]*tag=.t."},
        {"local-tag and remote-tag", ";call-id=[call_id];local-tag=[pid]SIPpTag00[call_number];remote-tag=[$ourtag]",
         Request("<regex>x{3}</regex>"), {}, {1, 2, 3}, 800, "code=.200.[^/]*digits=.123."},
        {"the tags exchanged", ";call-id=[call_id];from-tag=[$ourtag];to-tag=[pid]SIPpTag00[call_number]",
         Request("<regex>x{3}</regex>"), {}, {4, 5, 6}, 800, "digits=.456."},
        {"keys pressed before the subscription", kFromTo, Request("<regex>x{3}</regex>"), {7, 8, 9}, {}, 800,
         "digits=.789."},
        {"flush yes drops them", kFromTo, Request("<flush>yes</flush><regex tag=\"f\">x{3}</regex>"), {7, 8, 9}, {},
         4100, "code=.423.[^/]*tag=.f."},
        {"inside the call's dialog, without dialog parameters", "", Request("<regex>x{2}</regex>"), {}, {3, 1}, 800,
         "digits=.31.", true},
        // sipp reads brackets in what it sends as its own keywords: no classes here.
        {"# and * as keys", kFromTo, Request("<regex>#*x</regex>"), {}, {11, 10, 3}, 800, "digits=.#\\*3."},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        CallbackRecorder::Instance().Clear();
        clock->now = kStart;
        StartCaller("uac_kpml_served.xml", "sipp", c.event, c.body, c.report, c.inDialog);
        const uint64_t call = Answer();
        Press(call, c.before);
        ASSERT_TRUE(WaitSubscribed());
        // The subscription started at this time; the keys come after it.
        StepTo(10);
        Press(call, c.after);
        StepTo(10 + c.until);
        ExpectSippPassed();
        sipp->Stop();
        ASSERT_TRUE(WaitFor([&] { return Kpml().SubscriptionCount() == 0 && Kpml().CallCount() == 0; }, 10000ms));
    }
}

TEST_F(SipKpml, RefusedSubscriptionsTable)
{
    struct Case {
        const char* name;
        std::string from;
        std::string event;
        std::string body;
        std::string report;
    };
    const std::vector<Case> table = {
        {"an unknown call-id", "sipp", ";call-id=nobody;from-tag=[pid]SIPpTag00[call_number];to-tag=[$ourtag]",
         Request("<regex>x</regex>"), "code=.481.[^/]*text=.Dialog Not Found."},
        // Key presses may be PINs: only the call's own party may subscribe to them.
        {"a stranger naming the right dialog", "mallory", kFromTo, Request("<regex>x</regex>"),
         "code=.481.[^/]*text=.Dialog Not Found."},
        {"the call-id alone", "sipp", ";call-id=[call_id]", Request("<regex>x</regex>"), "code=.481."},
        {"no body", "sipp", kFromTo, kNoBody, "code=.501.[^/]*text=.Bad Document."},
        {"an empty pattern", "sipp", kFromTo, Request(""), "code=.501.[^/]*text=.Bad Document."},
        {"a body that does not read", "sipp", kFromTo,
         "Content-Type: application/kpml-request+xml\nContent-Length: [len]\n\n<kpml-request version=\"2.0\"/>",
         "code=.501."},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        CallbackRecorder::Instance().Clear();
        StartCaller("uac_kpml_refused.xml", c.from, c.event, c.body, c.report);
        Answer();
        ExpectSippPassed();
        sipp->Stop();
        EXPECT_EQ(Kpml().SubscriptionCount(), 0u);
    }
}

TEST_F(SipKpml, RemovingACallEndsEachOfItsSubscriptionsWithItsOwn481)
{
    StartCaller("uac_kpml_two.xml", "sipp", kFromTo, Request("<regex>x</regex>"), "");
    const uint64_t call = Answer();
    ASSERT_TRUE(WaitSubscribed(2));
    // Both activations answered, so that the endings come after them.
    ASSERT_TRUE(WaitFor([&] { return sipp->CountMessages("active;expires=") >= 2; }, 10000ms));
    Kpml().RemoveCall(call);
    ExpectSippPassed();
    // The subscriptions go once the stack reports their ends.
    EXPECT_TRUE(WaitFor([&] { return Kpml().SubscriptionCount() == 0; }, 10000ms));
    EXPECT_EQ(Kpml().CallCount(), 0u);
}

TEST_F(SipKpml, AKpmlAccountsInviteOffersKpml)
{
    TsharkCapture capture(dir.File("invite.pcapng"));
    ASSERT_TRUE(capture.Start("udp port " + std::to_string(sipPort)));
    const long plain = manager->AddUser("carol", "", "", "127.0.0.1", "Carol");
    ASSERT_NE(plain, -1);
    for (uint64_t account : {alice, static_cast<uint64_t>(plain)}) {
        sipp = std::make_unique<SippPeer>();
        const int port = FreeUdpPort();
        ASSERT_TRUE(sipp->Start("uas_busy.xml", port));
        uint64_t handle = 0;
        ASSERT_EQ(manager->CallCreate(account, ("sip:bob@127.0.0.1:" + std::to_string(port)).c_str(), &handle), 0);
        if (account == alice)
            EXPECT_EQ(Kpml().CallCount(), 1u) << "known to the handler from its INVITE on";
        EXPECT_EQ(sipp->Wait(20000ms), 0) << sipp->Errors();
        ASSERT_TRUE(WaitFor([&] { return CallGone(handle); }, 10000ms));
        EXPECT_EQ(Kpml().CallCount(), 0u) << "gone with the call";
    }
    capture.Stop();
    const std::vector<std::string> invites = capture.Decode(
        {"-Y", "sip.Method == \"INVITE\"", "-T", "fields", "-e", "sip.from.user", "-e", "sip.Allow-Events"});
    std::map<std::string, std::string> events;
    for (const std::string& line : invites) {
        const std::vector<std::string> fields = TsharkCapture::Fields(line);
        if (fields.size() >= 1)
            events[fields[0]] = fields.size() > 1 ? fields[1] : "";
    }
    ASSERT_EQ(events.size(), 2u) << ::testing::PrintToString(invites);
    EXPECT_NE(events["alice"].find("kpml"), std::string::npos) << events["alice"];
    EXPECT_EQ(events["carol"].find("kpml"), std::string::npos) << events["carol"];
}

}  // namespace
