// Torture messages of the kind RFC 4475 collects (tricky but valid, and
// invalid) that the RFC's own set (tests/source/sip/rfc4475_itest.cpp) does
// not cover: each is answered or dropped, never crashes the layer, and
// OPTIONS is still answered afterwards. The same messages go once from a
// plain socket (exact answers) and once from sipp.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "required_programs.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/usage_manager.h"
#include "sipp_peer.h"
#include "test_ports.h"
#include "test_udp_socket.h"

using namespace std::chrono_literals;
using namespace sipusage;

namespace {

struct Torture {
    const char* name;
    std::string text;  // {target} = our address, {from} = the sender, {callid} = a Call-ID
    // The status we answer; 0: dropped unanswered. libre's reader drops what
    // it cannot take apart (a request line with stray blanks, a Via without
    // branch, a To or From that is no SIP address) before the layer sees it.
    int expected;
    // sipp sends it unchanged and takes its answer (no NUL, no brackets, no
    // folded lines, which sipp trims, and a CSeq method that is the request's)
    bool sippSafe;
};

std::string Fill(std::string text, const std::string& target, const std::string& from, const std::string& callId)
{
    auto replace = [&](const std::string& key, const std::string& value) {
        for (size_t pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + value.size()))
            text.replace(pos, key.size(), value);
    };
    replace("{target}", target);
    replace("{from}", from);
    replace("{callid}", callId);
    // A Content-Length that fits the body as sent.
    size_t body = text.find("\r\n\r\n");
    if (body != std::string::npos) {
        size_t length = text.size() - body - 4;
        size_t at = text.find("{length}");
        if (at != std::string::npos && at < body)
            text.replace(at, 8, std::to_string(length));
    }
    return text;
}

bool IsInvite(const std::string& text)
{
    return text.rfind("INVITE ", 0) == 0;
}

// The ACK that ends an INVITE transaction refused with `response`, so that
// no retransmission of the refusal is taken for the next answer.
std::string AckFor(const SipMessage& response, const std::string& requestUri)
{
    uint32_t cseq = 0;
    std::string method;
    response.GetCSeq(cseq, method);
    std::vector<std::string> vias = response.HeaderValues("Via");
    return "ACK " + requestUri + " SIP/2.0\r\nVia: " + (vias.empty() ? std::string() : vias.front()) +
           "\r\nMax-Forwards: 70\r\nTo: " + *response.Header("To") + "\r\nFrom: " + *response.Header("From") +
           "\r\nCall-ID: " + response.CallId() + "\r\nCSeq: " + std::to_string(cseq) + " ACK\r\nl: 0\r\n\r\n";
}

const std::string kHead = "Via: SIP/2.0/UDP {from};branch=z9hG4bK-{callid}\r\nMax-Forwards: 70\r\n"
                          "To: <sip:usage@{target}>\r\nFrom: <sip:torturer@{from}>;tag=tt\r\nCall-ID: {callid}\r\n";

std::vector<Torture> Cases()
{
    return {
        {"whitespace everywhere",
         "OPTIONS sip:usage@{target} SIP/2.0\r\nVia  :   SIP/2.0/UDP {from};branch=z9hG4bK-{callid}\r\n"
         "Max-Forwards:\t70\r\nTo :\r\n <sip:usage@{target}>\r\nFrom:    \"Tor\r\n turer\" <sip:torturer@{from}>;\r\n"
         " tag=tt\r\nCall-ID :{callid}\r\nCSeq:   1\r\n  OPTIONS\r\nX-Long: a\r\n\tb\r\n\tc\r\n"
         "Content-Length:   0\r\n\r\n",
         200, false},
        {"compact forms and unknown headers",
         "OPTIONS sip:usage@{target};x-param=1 SIP/2.0\r\nv: SIP/2.0/UDP {from};branch=z9hG4bK-{callid};x=y\r\n"
         "t: <sip:usage@{target}>\r\nf: <sip:torturer@{from}>;tag=tt\r\ni: {callid}\r\nCSeq: 2 OPTIONS\r\n"
         "NewFangled: value;with=\"quoted;semicolon\"\r\nl: 0\r\n\r\n",
         200, true},
        {"escaped user part", "OPTIONS sip:%75sage@{target} SIP/2.0\r\n" + kHead + "CSeq: 3 OPTIONS\r\nl: 0\r\n\r\n",
         200, true},
        {"user with semicolons", "OPTIONS sip:user;par=u%40example.net@{target} SIP/2.0\r\n" + kHead +
                                     "CSeq: 4 OPTIONS\r\nl: 0\r\n\r\n",
         200, true},
        {"unknown method with body",
         "NEWMETHOD sip:usage@{target} SIP/2.0\r\n" + kHead +
             "CSeq: 5 NEWMETHOD\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nabcd",
         501, true},
        {"body longer than content length", "OPTIONS sip:usage@{target} SIP/2.0\r\n" + kHead +
                                                "CSeq: 6 OPTIONS\r\nContent-Type: text/plain\r\nl: 2\r\n\r\nabcdef",
         200, true},
        {"content length beyond the datagram", "OPTIONS sip:usage@{target} SIP/2.0\r\n" + kHead +
                                                   "CSeq: 7 OPTIONS\r\nContent-Type: text/plain\r\nl: 9999\r\n\r\nab",
         400, true},
        {"negative content length", "OPTIONS sip:usage@{target} SIP/2.0\r\n" + kHead +
                                        "CSeq: 8 OPTIONS\r\nContent-Length: -3\r\n\r\n",
         400, true},
        {"huge cseq", "OPTIONS sip:usage@{target} SIP/2.0\r\n" + kHead + "CSeq: 4294967301 OPTIONS\r\nl: 0\r\n\r\n",
         400, true},
        {"cseq method mismatch", "OPTIONS sip:usage@{target} SIP/2.0\r\n" + kHead + "CSeq: 9 INVITE\r\nl: 0\r\n\r\n",
         400, false},
        {"unknown uri scheme", "OPTIONS nosuch:usage@{target} SIP/2.0\r\n" + kHead + "CSeq: 10 OPTIONS\r\nl: 0\r\n\r\n",
         416, true},
        {"required extension unknown", "OPTIONS sip:usage@{target} SIP/2.0\r\n" + kHead +
                                           "CSeq: 11 OPTIONS\r\nRequire: totally-unknown\r\nl: 0\r\n\r\n",
         420, true},
        {"max-forwards not a number", "OPTIONS sip:usage@{target} SIP/2.0\r\nVia: SIP/2.0/UDP {from};branch=z9hG4bK-"
                                      "{callid}\r\nMax-Forwards: ten\r\nTo: <sip:usage@{target}>\r\nFrom: "
                                      "<sip:torturer@{from}>;tag=tt\r\nCall-ID: {callid}\r\nCSeq: 12 OPTIONS\r\n"
                                      "l: 0\r\n\r\n",
         400, true},
        {"expires not a number", "OPTIONS sip:usage@{target} SIP/2.0\r\n" + kHead +
                                     "CSeq: 13 OPTIONS\r\nExpires: soon\r\nl: 0\r\n\r\n",
         400, true},
        {"unterminated quote in From",
         "OPTIONS sip:usage@{target} SIP/2.0\r\nVia: SIP/2.0/UDP {from};branch=z9hG4bK-{callid}\r\nMax-Forwards: 70\r\n"
         "To: <sip:usage@{target}>\r\nFrom: \"Unclosed <sip:torturer@{from}>;tag=tt\r\nCall-ID: {callid}\r\n"
         "CSeq: 14 OPTIONS\r\nl: 0\r\n\r\n",
         400, true},
        {"angle brackets around the request uri",
         "OPTIONS <sip:usage@{target}> SIP/2.0\r\n" + kHead + "CSeq: 15 OPTIONS\r\nl: 0\r\n\r\n", 400, true},
        {"body without content type", "OPTIONS sip:usage@{target} SIP/2.0\r\n" + kHead +
                                          "CSeq: 16 OPTIONS\r\nl: 4\r\n\r\nabcd",
         400, true},
        {"bye outside any dialog", "BYE sip:usage@{target} SIP/2.0\r\n" + kHead + "CSeq: 17 BYE\r\nl: 0\r\n\r\n", 481,
         true},
        {"version seven", "OPTIONS sip:usage@{target} SIP/7.0\r\n" + kHead + "CSeq: 18 OPTIONS\r\nl: 0\r\n\r\n", 0,
         true},
        {"no call-id", "OPTIONS sip:usage@{target} SIP/2.0\r\nVia: SIP/2.0/UDP {from};branch=z9hG4bK-{callid}\r\n"
                       "To: <sip:usage@{target}>\r\nFrom: <sip:torturer@{from}>;tag=tt\r\nCSeq: 19 OPTIONS\r\n"
                       "l: 0\r\n\r\n",
         400, false},
        {"nul in a header", "OPTIONS sip:usage@{target} SIP/2.0\r\n" + kHead + "CSeq: 20 OPTIONS\r\nX-Bad: a" +
                                std::string(1, '\0') + "b\r\nl: 0\r\n\r\n",
         400, false},
        {"no blank line", "OPTIONS sip:usage@{target} SIP/2.0\r\n" + kHead + "CSeq: 21 OPTIONS\r\n", 0, false},
        {"a response to nothing", "SIP/2.0 200 OK\r\n" + kHead + "CSeq: 22 OPTIONS\r\nl: 0\r\n\r\n", 0, false},
        {"huge status code", "SIP/2.0 4294967301 Huge\r\n" + kHead + "CSeq: 23 INVITE\r\nl: 0\r\n\r\n", 0, false},
        {"binary garbage", std::string("\x01\x02\xff\xfe garbage \r\n\r\n", 16), 0, false},

    };
}

class TortureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto master = std::make_shared<MasterProfile>();
        UsageManager::Options options;
        options.localAddress = "127.0.0.1";
        manager = std::make_unique<UsageManager>(master, options);
        ASSERT_TRUE(manager->start());
        port = manager->addTransport(TransportType::Udp, 0);
        ASSERT_NE(port, 0);
    }
    void TearDown() override { manager.reset(); }

    std::unique_ptr<UsageManager> manager;
    uint16_t port = 0;
};

TEST_F(TortureTest, EachMessageIsAnsweredOrDroppedAndOptionsStillWorks)
{
    TestUdpSocket peer;
    std::string target = "127.0.0.1:" + std::to_string(port);
    std::string from = "127.0.0.1:" + std::to_string(peer.Port());
    int n = 0;
    for (const Torture& c : Cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(peer.SendTo(port, Fill(c.text, target, from, "torture-" + std::to_string(++n))));
        std::optional<std::string> answer = peer.Receive(c.expected ? 2000ms : 300ms);
        if (c.expected == 0) {
            EXPECT_FALSE(answer) << *answer;
            continue;
        }
        if (!answer) {
            ADD_FAILURE() << "no answer";
            continue;
        }
        std::unique_ptr<SipMessage> response = SipMessage::Parse(answer->data(), answer->size());
        if (!response) {
            ADD_FAILURE() << "unreadable answer: " << *answer;
            continue;
        }
        EXPECT_EQ(response->StatusCode(), c.expected);
        if (IsInvite(c.text) && response->StatusCode() >= 300)
            ASSERT_TRUE(peer.SendTo(port, AckFor(*response, "sip:usage@" + target)));
    }
    std::string options = Fill("OPTIONS sip:usage@{target} SIP/2.0\r\n" + kHead + "CSeq: 99 OPTIONS\r\nl: 0\r\n\r\n",
                               target, from, "after-torture");
    ASSERT_TRUE(peer.SendTo(port, options));
    std::optional<std::string> answer = peer.Receive(2000ms);
    ASSERT_TRUE(answer);
    EXPECT_EQ(SipMessage::Parse(answer->data(), answer->size())->StatusCode(), 200);
}

TEST_F(TortureTest, SippSendsThemAndOptionsIsAnsweredAfterwards)
{
    REQUIRE_PROGRAMS("sipp");
    TempDir folder;
    std::string scenario = folder.File("torture.xml");
    {
        std::ofstream xml(scenario);
        xml << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"torture\">\n";
        int cseq = 100;
        for (const Torture& c : Cases()) {
            if (!c.sippSafe)
                continue;
            std::string text = Fill(c.text, "[remote_ip]:[remote_port]", "[local_ip]:[local_port]", "[call_id]");
            // Each message is its own transaction: a fresh branch per send,
            // and a CSeq of its own, since they all share sipp's Call-ID and
            // would otherwise look like one request merged (482); overlarge
            // numbers stay, they are what is tested.
            ++cseq;
            for (size_t pos = text.find("z9hG4bK-[call_id]"); pos != std::string::npos;
                 pos = text.find("z9hG4bK-[call_id]", pos + 1))
                text.replace(pos, 17, "[branch]-" + std::to_string(cseq));
            text = std::regex_replace(text, std::regex("CSeq: [0-9]{1,9} "), "CSeq: " + std::to_string(cseq) + " ");
            xml << "  <send><![CDATA[\n" << text << "]]></send>\n";
            if (c.expected)
                xml << "  <recv response=\"" << c.expected << "\"/>\n";
            if (c.expected >= 300 && IsInvite(c.text))
                xml << "  <send><![CDATA[\nACK sip:usage@[remote_ip]:[remote_port] SIP/2.0\n[last_Via:]\n"
                       "[last_From:]\n[last_To:]\n[last_Call-ID:]\nCSeq: [last_cseq_number] ACK\nMax-Forwards: 70\n"
                       "Content-Length: 0\n\n]]></send>\n";
            if (!c.expected)
                xml << "  <pause milliseconds=\"200\"/>\n";
        }
        xml << "  <send><![CDATA[\n"
            << Fill("OPTIONS sip:usage@{target} SIP/2.0\r\n" + kHead + "CSeq: 999 OPTIONS\r\nl: 0\r\n\r\n",
                    "[remote_ip]:[remote_port]", "[local_ip]:[local_port]", "[call_id]")
            << "]]></send>\n  <recv response=\"200\"/>\n</scenario>\n";
    }
    SippPeer sipp;
    ASSERT_TRUE(sipp.Start(scenario, FreeUdpPort(), "127.0.0.1:" + std::to_string(port)));
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors() << sipp.Messages();
}

}  // namespace
