// DTMF and redirections of SIP calls against real peers on 127.0.0.1: keys
// in INFO requests and as telephone events (tshark), INFO requests a peer
// sends us, and what a 3xx to our INVITE reports.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "baresip_peer.h"
#include "log_capture.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sipp_peer.h"
#include "source/sip/sip_call_fixture.h"
#include "test_ports.h"
#include "tshark_capture.h"

using namespace std::chrono_literals;

namespace {

// Runs whole calls through the call manager and looks at the events recorded from its callbacks,
// the lines it logs and what the peer or the capture saw on the wire. Account() fixes how keys
// travel, mode 2 as INFO requests and mode 1 as telephone events in RTP, so it comes before
// CallCreate(). The key tests then wait for CALL_CONNECTED, send keys and read their results from
// DtmfResults(). The redirection test needs no connected call: it waits until the call has gone
// and then checks what was reported.
constexpr int kCallDtmfSent = 20;
constexpr int kCallRedirected = 26;

class SipDtmf : public SipCallFixture {
protected:
    // Returns the id in the type the manager's other operations take. The checks are EXPECT and
    // not ASSERT, because ASSERT leaves the function with a plain return and this one has a value
    // to give.
    uint64_t Account(int dtmfMode, bool kpml)
    {
        const long id = manager->AddUser("alice", "", "", "127.0.0.1", "Alice");
        EXPECT_NE(id, -1);
        EXPECT_EQ(manager->SetUserDtmfMode(static_cast<uint64_t>(id), dtmfMode), 0);
        EXPECT_EQ(manager->SetUserKpml(static_cast<uint64_t>(id), kpml), 0);
        return static_cast<uint64_t>(id);
    }
    // A handle without a call reads as -1, so WaitState() can go on polling after the call has
    // gone.
    int State(uint64_t handle)
    {
        return WithCall(handle, [](SipCall* call) { return call ? call->GetState() : -1; });
    }
    bool WaitState(uint64_t handle, int state)
    {
        return WaitFor([&] { return State(handle) == state; }, 10000ms);
    }
    // The second argument of the event is the result as text: "0" for a key that went through,
    // "-2" for one the peer refused. The recorder is not emptied here, so the list grows over the
    // test.
    std::vector<std::string> DtmfResults()
    {
        std::vector<std::string> results;
        for (const RecordedEvent& event : Events(kCallDtmfSent))
            results.push_back(event.args.at(1));
        return results;
    }
};

TEST_F(SipDtmf, KeysByInfoAreAnsweredAndInfosFromThePeerAreReadOrRefused)
{
    LogCapture log;
    SippPeer sipp;
    const int port = FreeUdpPort();
    ASSERT_TRUE(sipp.Start("uas_dtmf_info.xml", port, "", 1, {"-set", "rtp", std::to_string(FreeUdpPortBlock(2))}));
    const uint64_t account = Account(2, true);
    const std::string target = "sip:bob@127.0.0.1:" + std::to_string(port);
    uint64_t handle = 0;
    ASSERT_EQ(manager->CallCreate(account, target.c_str(), &handle), 0);
    ASSERT_TRUE(WaitState(handle, CALL_CONNECTED)) << sipp.Errors();

    // The peer's INFOs come first: an empty one and a text/plain one, which
    // carry no key, and a dtmf-relay one, whose 200 goes out right after
    // the line below is logged.
    ASSERT_TRUE(WaitFor([&] { return log.Contains("SIP INFO DTMF Signal= 5 Duration= 160"); }, 10000ms))
        << log.Text() << sipp.Errors();
    EXPECT_EQ(log.Count("SIP INFO DTMF"), 1) << "the empty and the text/plain INFO are not read as keys";

    // "#": the peer answers the first INFO 200, the second 486.
    ASSERT_EQ(manager->CallSendDtmf(handle, 11), 0);
    // The first result is awaited before the second key goes out; that ties the 200 to the first
    // key and the 486 to the second.
    ASSERT_TRUE(WaitEntry(kCallDtmfSent, 1));
    ASSERT_EQ(manager->CallSendDtmf(handle, 11), 0);
    ASSERT_TRUE(WaitEntry(kCallDtmfSent, 2));
    EXPECT_EQ(DtmfResults(), (std::vector<std::string>{"0", "-2"}));
    // The flush request: sent nowhere, reported at once; the KPML side, which knows the call from its
    // INVITE on, gets the byte 8.
    ASSERT_EQ(manager->CallSendDtmf(handle, 16), 0);
    EXPECT_EQ(DtmfResults(), (std::vector<std::string>{"0", "-2", "0"}));
    const std::string kpmlLine = "Key press for " + std::to_string(handle) + ", ";
    EXPECT_EQ(log.Count(kpmlLine + "#"), 2) << log.Text();
    EXPECT_EQ(log.Count(kpmlLine + "\x08"), 1) << log.Text();
    // Not keys: nothing anywhere.
    for (int key : {-1, 17, 255})
        EXPECT_EQ(manager->CallSendDtmf(handle, key), -2) << key;
    // Counts by the prefix alone, so a line for a refused key would show: two for "#" and one for
    // the flush make 3.
    EXPECT_EQ(log.Count(kpmlLine), 3);
    EXPECT_EQ(manager->CallSendDtmf(handle + 1000, 5), -2) << "no such call";
    EXPECT_EQ(DtmfResults().size(), 3u);

    ASSERT_EQ(manager->CallHangup(handle), 0);
    EXPECT_EQ(sipp.Wait(15s), 0) << sipp.Errors() << sipp.Messages();

    // Our INFOs as the peer got them: two, each with the key's code.
    const std::string messages = sipp.Messages();
    // [\s\S]*? crosses line ends, which a dot would not, and stops at the nearest blank line
    // followed by this body. A match may begin at an INFO of the peer and run on to ours, but
    // matches do not overlap and each ends in one such body, so their number is the number of our
    // INFOs.
    const std::regex info("INFO sip:[^\\r]*\\r\\n[\\s\\S]*?\\r\\n\\r\\n(Signal= 11\\r\\nDuration= 250\\r\\n)");
    size_t ours = 0;
    for (std::sregex_iterator it(messages.begin(), messages.end(), info), end; it != end; ++it)
        ++ours;
    EXPECT_EQ(ours, 2u) << messages;
    EXPECT_EQ(sipp.CountMessages("Content-Type: application/dtmf-relay\r\n"), 3) << "two of ours and one of the peer's";
}

TEST_F(SipDtmf, KeysAsTelephoneEventsGoInOurRtpAndNotWhileHeld)
{
    BaresipPeer bob;
    const int port = FreeUdpPort();
    ASSERT_TRUE(bob.Start(port, BaresipPeer::Options{}));
    ASSERT_TRUE(bob.WaitForOutput("baresip is ready", 10s)) << bob.Output();
    const uint64_t account = Account(1, false);
    TsharkCapture capture(dir.File("dtmf.pcap"));
    ASSERT_TRUE(capture.Start(OwnPortsFilter()));
    const std::string target = "sip:bob@127.0.0.1:" + std::to_string(port);
    uint64_t handle = 0;
    ASSERT_EQ(manager->CallCreate(account, target.c_str(), &handle), 0);
    ASSERT_TRUE(WaitState(handle, CALL_CONNECTED)) << bob.Output();
    const int ourPort = WithCall(handle, [](SipCall* call) { return static_cast<int>(call->GetAudioPort()); });
    std::smatch type;
    const std::string sdp = WithCall(handle, [](SipCall* call) { return call->LocalSdpBody().data; });
    // The payload number is dynamic, so it is read from our own SDP and handed to tshark, which
    // could not otherwise tell events from audio.
    ASSERT_TRUE(std::regex_search(sdp, type, std::regex("a=rtpmap:(\\d+) telephone-event/8000"))) << sdp;

    // The telephone events our port sent so far, each once.
    const auto sentEvents = [&] {
        std::vector<int> events;
        for (const std::string& line :
             capture.Decode({"-o", "rtpevent.event_payload_type_value:" + type[1].str(), "-d",
                             "udp.port==" + std::to_string(ourPort) + ",rtp", "-Y",
                             "rtpevent && udp.srcport==" + std::to_string(ourPort), "-T", "fields", "-e",
                             "rtpevent.event_id"})) {
            // One key press goes out as several packets with the same event id; neighbours with
            // equal ids count as one, so 5 5 5 10 10 gives {5, 10}. Two presses of the same key in
            // a row would merge too, so the keys sent here must differ.
            if (!line.empty() && (events.empty() || events.back() != std::stoi(line)))
                events.push_back(std::stoi(line));
        }
        return events;
    };

    ASSERT_EQ(manager->CallSendDtmf(handle, 5), 0);
    EXPECT_EQ(DtmfResults(), (std::vector<std::string>{"0"})) << "reported at once";
    ASSERT_EQ(manager->CallSendDtmf(handle, 10), 0);
    const std::vector<int> expected = {5, 10};  // "*" goes as its code
    EXPECT_TRUE(WaitFor([&] { return sentEvents() == expected; }, 10000ms));
    ASSERT_EQ(manager->CallHold(handle), 0);
    EXPECT_EQ(manager->CallSendDtmf(handle, 7), -2) << "held: no stream to carry it";
    EXPECT_EQ(DtmfResults().size(), 2u);
    ASSERT_EQ(manager->CallHangup(handle), 0);
    bob.Stop();
    capture.Stop();
    // Read once more after the capture has stopped, when a late packet of the refused key would be
    // in it.
    EXPECT_EQ(sentEvents(), expected) << "nothing of the 7";
}

TEST_F(SipDtmf, ATemporaryRedirectWithAContactIsReportedAndNothingElse)
{
    struct Case {
        const char* name;
        std::string scenario;
        std::vector<std::string> extra;
        bool reported;
    };
    const int to = FreeUdpPort();
    const std::vector<Case> cases = {
        {"302 with a contact", "uas_redirects_temporarily.xml", {"-set", "to", std::to_string(to)}, true},
        {"301", "uas_redirects_permanently.xml", {"-set", "to", std::to_string(to)}, false},
        {"302 without contact", "uas_redirects_without_contact.xml", {}, false},
    };
    const uint64_t account = Account(1, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Events of the row before would otherwise be counted for this one; the log capture and
        // the peer are new in each round anyway.
        CallbackRecorder::Instance().Clear();
        SippPeer sipp;
        const int port = FreeUdpPort();
        ASSERT_TRUE(sipp.Start(c.scenario, port, "", 1, c.extra));
        const std::string target = "sip:bob@127.0.0.1:" + std::to_string(port);
        uint64_t handle = 0;
        ASSERT_EQ(manager->CallCreate(account, target.c_str(), &handle), 0);
        ASSERT_TRUE(WaitFor([&] { return CallGone(handle); }, 15000ms)) << sipp.Errors();
        EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors();
        const std::vector<RecordedEvent> redirected = Events(kCallRedirected);
        const std::string address = "carol@127.0.0.1:" + std::to_string(to);
        if (c.reported) {
            ASSERT_EQ(redirected.size(), 1u);
            // After the handle the contact comes split up: display name, user part, then the user
            // with host and port.
            EXPECT_EQ(redirected[0].args, (std::vector<std::string>{std::to_string(handle), "Carol", "carol", address}));
            EXPECT_TRUE(log.Contains("Redirected to Carol (carol), " + address)) << log.Text();
        } else {
            EXPECT_TRUE(redirected.empty());
            EXPECT_FALSE(log.Contains("Redirected to")) << log.Text();
        }
    }
}

}  // namespace
