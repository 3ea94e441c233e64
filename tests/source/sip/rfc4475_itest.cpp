// The torture messages of RFC 4475, byte for byte (tests/data/rfc4475), sent
// to the SIP side of the engine on 127.0.0.1: each valid one is read as
// well-formed (the method gets its answer), each invalid one is refused with
// 400 or never answered, the application-layer cases get the answers the
// RFC names, nothing rings at the GUI, and OPTIONS is answered afterwards.
// The answers are read with tshark on every interface: they go where the
// messages' Vias point, where nobody listens.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "callback_recorder.h"
#include "log_capture.h"
#include "peer_process.h"
#include "read_file.h"
#include "required_programs.h"
#include "sip/sip_call_manager.h"
#include "sip_manager_fixture.h"
#include "sip_usage/sip_message.h"
#include "test_ports.h"
#include "test_udp_socket.h"
#include "tshark_capture.h"

using namespace std::chrono_literals;

namespace {

constexpr int kIncomingCall = 7;
constexpr int kIncomingUnknown = 23;

// What the engine does with one message. No message rings: the valid
// INVITEs are in a dialog we do not have, carry SDP we refuse before
// ringing, or do not reach us.
enum class Outcome {
    kAnswer,  // a final response with the status below
    kSilent,  // no answer at all: a response to nothing, or what libre's reader drops
};

struct Torture {
    const char* file;
    Outcome outcome;
    int status;  // kAnswer: the final status
    const char* why;
};

// Per the RFC's section for each message; "libre" marks the messages that
// libre's reader drops before the usage layer sees them (valid ones among
// them: longreq and inv2543, whose Vias have no branch).
const Torture kCases[] = {
    // 3.1.1 valid messages.
    {"wsinv", Outcome::kAnswer, 481, "well-formed; its To tag names a dialog we do not have"},
    {"intmeth", Outcome::kAnswer, 501, "well-formed, an unknown method"},
    {"esc01", Outcome::kAnswer, 488, "well-formed SIP; its SDP has an rtpmap without clock rate: refused before it rings"},
    {"escnull", Outcome::kAnswer, 405, "well-formed; a phone takes no REGISTER"},
    {"esc02", Outcome::kAnswer, 501, "well-formed, an unknown method"},
    {"lwsdisp", Outcome::kAnswer, 200, "well-formed"},
    {"longreq", Outcome::kSilent, 0, "libre: valid, but its Via has no branch"},
    {"dblreq", Outcome::kAnswer, 405, "the REGISTER; the INVITE after its end is ignored"},
    {"semiuri", Outcome::kAnswer, 200, "well-formed"},
    {"transports", Outcome::kAnswer, 200, "well-formed"},
    {"mime-message", Outcome::kAnswer, 200, "well-formed; taken as an instant message"},
    {"unreason", Outcome::kSilent, 0, "a response to nothing"},
    {"noreason", Outcome::kSilent, 0, "a response to nothing"},
    // 3.1.2 invalid messages.
    {"badinv01", Outcome::kSilent, 0, "libre: extraneous separators"},
    {"clerr", Outcome::kAnswer, 400, "Content-Length beyond the datagram"},
    {"ncl", Outcome::kAnswer, 400, "negative Content-Length"},
    {"scalar02", Outcome::kAnswer, 400, "overlarge Max-Forwards, Expires and expires"},
    {"scalarlg", Outcome::kSilent, 0, "a response to nothing"},
    {"quotbal", Outcome::kAnswer, 400, "unterminated quoted string"},
    {"ltgtruri", Outcome::kSilent, 0, "libre: <> around the Request-URI"},
    {"lwsruri", Outcome::kSilent, 0, "libre: a blank inside the Request-URI"},
    {"lwsstart", Outcome::kSilent, 0, "libre: several blanks in the request line"},
    {"trws", Outcome::kSilent, 0, "libre: blanks after the version"},
    {"escruri", Outcome::kAnswer, 400, "headers escaped into the Request-URI"},
    {"baddate", Outcome::kAnswer, 488, "the Date is not ours to judge; the SDP of esc01 is"},
    {"regbadct", Outcome::kAnswer, 400, "a Contact URI with headers outside <>"},
    {"address-with-blanks", Outcome::kAnswer, 400, "blanks inside the address"},
    {"baddn", Outcome::kSilent, 0, "libre: a display name that is no token, unquoted"},
    {"badvers", Outcome::kSilent, 0, "libre: SIP/7.0"},
    {"mismatch01", Outcome::kAnswer, 400, "CSeq method and request method differ"},
    {"mismatch02", Outcome::kAnswer, 400, "CSeq method and request method differ"},
    {"bigcode", Outcome::kSilent, 0, "a response to nothing"},
    // 3.2 transaction layer.
    {"badbranch", Outcome::kAnswer, 200, "the magic cookie alone is a branch"},
    // 3.3 application layer.
    {"insuf", Outcome::kAnswer, 400, "no From, To or Call-ID"},
    {"unkscm", Outcome::kAnswer, 416, "an unknown Request-URI scheme"},
    {"novelsc", Outcome::kAnswer, 416, "a scheme we do not serve"},
    {"unksm2", Outcome::kSilent, 0, "libre: To and From that are no SIP addresses"},
    {"bext01", Outcome::kAnswer, 420, "Require names what nobody supports"},
    {"invut", Outcome::kAnswer, 415, "an INVITE body nobody knows: refused before anything rings"},
    {"regaut01", Outcome::kAnswer, 405, "well-formed; a phone takes no REGISTER"},
    {"multi01", Outcome::kAnswer, 400, "two values in fields that take one"},
    {"mcl01", Outcome::kAnswer, 400, "two Content-Lengths"},
    {"bcast", Outcome::kSilent, 0, "a response to nothing"},
    {"zeromf", Outcome::kAnswer, 200, "Max-Forwards 0 matters to proxies only"},
    {"cparam01", Outcome::kAnswer, 405, "well-formed; a phone takes no REGISTER"},
    {"cparam02", Outcome::kAnswer, 405, "well-formed; a phone takes no REGISTER"},
    {"regescrt", Outcome::kAnswer, 405, "well-formed; a phone takes no REGISTER"},
    {"sdp01", Outcome::kAnswer, 406, "an INVITE whose answer may not be SDP"},
    // 3.4 backward compatibility.
    {"inv2543", Outcome::kSilent, 0, "libre: valid, but its Via has no branch"},
};

std::string ReadMessage(const std::string& file)
{
    return ReadFile(std::string(KQ_TEST_DATA_DIR) + "/rfc4475/" + file + ".dat");
}

// Each message meets an engine of its own: several of them share a Via
// branch and sent-by, so to one stack the later would be a retransmission
// of the earlier (unkscm and novelsc, cparam01 and cparam02).
class Rfc4475 : public SipManagerFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SipManagerFixture::SetUp());
        REQUIRE_PROGRAMS("tshark");
    }

    void Make(int sipPort)
    {
        port = sipPort;
        MakeManager(port, false);
        ASSERT_TRUE(manager->IsSetUp());
        manager->AddCodec(0);
        // The account the messages' "user@example.com" is meant for.
        ASSERT_NE(manager->AddUser("user", "", "", "example.com", "User"), -1);
    }

    // OPTIONS from `peer`, answered to it (rport): once its 200 is back,
    // whatever was sent before it has been handled.
    bool Probe(TestUdpSocket& peer)
    {
        const std::string request = "OPTIONS sip:user@127.0.0.1:" + std::to_string(port) +
                                    " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.Port()) +
                                    ";rport;branch=z9hG4bKprobe\r\nMax-Forwards: 70\r\nTo: <sip:user@example.com>\r\n"
                                    "From: <sip:probe@127.0.0.1>;tag=p\r\nCall-ID: probe\r\nCSeq: 1 OPTIONS\r\n"
                                    "Content-Length: 0\r\n\r\n";
        if (!peer.SendTo(port, request))
            return false;
        for (int i = 0; i < 10; ++i) {
            std::optional<std::string> answer = peer.Receive(2s);
            if (!answer)
                return false;
            if (answer->find("Call-ID: probe\r\n") != std::string::npos)
                return answer->rfind("SIP/2.0 200", 0) == 0;
        }
        return false;
    }
    size_t Rang()
    {
        manager->GetEventQueue().DispatchEvents();
        return CallbackRecorder::Instance().EventsOf(kIncomingCall).size() +
               CallbackRecorder::Instance().EventsOf(kIncomingUnknown).size();
    }

    int port = 0;
};

TEST_F(Rfc4475, EachMessageGetsTheAnswerTheRfcNamesAndOptionsStillWorks)
{
    std::vector<int> ports;
    std::string filter;
    for (size_t i = 0; i < std::size(kCases); ++i) {
        ports.push_back(FreeUdpPort());
        filter += (filter.empty() ? "udp src port " : " or udp src port ") + std::to_string(ports.back());
    }
    TempDir run;
    TsharkCapture capture(run.File("rfc4475.pcap"));
    ASSERT_TRUE(capture.Start(filter, "any"));
    TestUdpSocket peer;
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Torture& c = kCases[i];
        SCOPED_TRACE(std::string(c.file) + ": " + c.why);
        const std::string message = ReadMessage(c.file);
        ASSERT_FALSE(message.empty());
        ASSERT_NO_FATAL_FAILURE(Make(ports[i]));
        LogCapture log;
        ASSERT_TRUE(peer.SendTo(port, message));
        // The engine still answers OPTIONS, and nothing rang at the GUI.
        ASSERT_TRUE(Probe(peer)) << "OPTIONS after " << c.file;
        EXPECT_EQ(Rang(), 0u);
        // What libre's reader drops never reaches the usage layer, whose
        // log then shows the probe alone.
        const bool libreDrops = std::string(c.why).rfind("libre:", 0) == 0;
        const int seen = log.Count("| received ") + log.Count("unreadable request") + log.Count("stray response") +
                         log.Count("for no INVITE of ours");
        EXPECT_EQ(seen == 1, libreDrops) << log.Text();
        manager.reset();
    }
    capture.Stop();

    // Every final answer but the probes', by the port of the engine that sent it.
    std::map<int, std::set<int>> finals;
    std::string answers;  // for failure messages
    // tshark's heuristic reads SIP on any UDP port.
    for (const std::string& line :
         capture.Decode({"-Y", "sip.Status-Code >= 200 && !(sip.Call-ID == \"probe\")", "-T", "fields", "-e",
                         "udp.srcport", "-e", "sip.Status-Code"})) {
        answers += line + "\n";
        const std::vector<std::string> f = TsharkCapture::Fields(line);
        if (f.size() == 2)
            finals[std::stoi(f[0])].insert(std::stoi(f[1]));
    }
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Torture& c = kCases[i];
        SCOPED_TRACE(std::string(c.file) + ": " + c.why);
        const std::set<int>& seen = finals[ports[i]];
        if (c.outcome == Outcome::kAnswer)
            EXPECT_EQ(seen, std::set<int>{c.status}) << answers;
        else
            EXPECT_TRUE(seen.empty()) << answers;
    }
}

}  // namespace
