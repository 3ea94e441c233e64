// The torture messages of RFC 4475 and more of their kind (tricky but valid,
// and invalid): each is answered or dropped, never crashes the layer, and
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

// Long values in many header fields, and many Vias.
std::string LongRequest()
{
    const std::string user(120, 'x');
    std::string text = "OPTIONS sip:" + user + "@{target} SIP/2.0\r\n";
    text += "Via: SIP/2.0/UDP {from};branch=z9hG4bK-{callid}\r\n";
    for (int i = 0; i < 20; ++i)
        text += "Via: SIP/2.0/TCP sip" + std::to_string(i) + ".example.com;branch=z9hG4bK" +
                std::string(30, static_cast<char>('a' + i)) + "\r\n";
    text += "Max-Forwards: 70\r\n";
    text += "To: \"I have a user name of " + std::string(200, 'e') + " proportion\" <sip:" + user + "@{target}>\r\n";
    text += "From: sip:torturer@{from};tag=12982982982982982982982-" + std::string(300, 'z') + "\r\n";
    text += "Call-ID: longreq.one" + std::string(400, 'r') + "-{callid}\r\n";
    text += "CSeq: 3882340 OPTIONS\r\n";
    text += "Contact: <sip:" + user + "@{from}>;amazinglylongcontactparam=" + std::string(300, 'c') + "\r\n";
    text += "x-extremely-longish-header-name-" + std::string(100, 'h') + ": " + std::string(1500, 'v') + "\r\n";
    text += "l: 0\r\n\r\n";
    return text;
}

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

        // The remaining cases follow the RFC 4475 torture messages one by one.
        {"intmeth: every token character in method, URI, tags and header names",
         "!interesting-Method0123456789_*+`.%indeed'~ sip:1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*:&it+has=1,"
         "weird!*pas$wo~d_too.(doesn't-it)@{target} SIP/2.0\r\n"
         "Via: SIP/2.0/UDP {from};branch=z9hG4bK-{callid}-.!%66*_+`'~\r\n"
         "To: \"BEL:\\\x07 NUL:\\" +
             std::string(1, '\0') +
             " DEL:\\\x7F\" <sip:1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*@{target}>\r\n"
             "From: token1~` token2'+_ token3*%!.- <sip:mundane@{from}>;fromParam''~+*_!.-%="
             "\"\xD1\x80\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x82\xD0\xB0\xD1\x8E\xD1\x89\xD0\xB8\xD0\xB9\";tag=_token~1'+`*%!-.\r\n"
             "Call-ID: intmeth.word%ZK-!.*_+'@word`~)(><:\\/\"][?}{\r\n"
             "CSeq: 139122385 !interesting-Method0123456789_*+`.%indeed'~\r\n"
             "Max-Forwards: 255\r\n"
             "extensionHeader-!.%*+_`'~:\xEF\xBB\xBF\xE5\xA4\xA7\xE5\x81\x9C\xE9\x9B\xBB\r\n"
             "Content-Length: 0\r\n\r\n",
         501, false},
        {"esc01: escapes in the Request-URI, To, From and Contact",
         "OPTIONS sip:sips%3Auser%40example.com@{target};other-param=summit SIP/2.0\r\n"
         "To: <sip:%61lice@{target}>\r\nFrom: <sip:I%20have%20spaces@{from}>;tag=938\r\nMax-Forwards: 87\r\n"
         "i: {callid}\r\nCSeq: 234234 OPTIONS\r\n"
         "Via: SIP/2.0/UDP {from};branch=z9hG4bK-{callid}\r\n"
         "Contact: <sip:cal%6Cer@{from};%6C%72;n%61me=v%61lue%25%34%31>\r\nl: 0\r\n\r\n",
         200, true},
        {"escnull: escaped NULs in URIs",
         "OPTIONS sip:null-%00-null@{target} SIP/2.0\r\nTo: <sip:null-%00-null@{target}>\r\n"
         "From: <sip:null-%00-null@{from}>;tag=839923423\r\nMax-Forwards: 70\r\n"
         "Call-ID: {callid}\r\nCSeq: 14398234 OPTIONS\r\n"
         "Via: SIP/2.0/UDP {from};branch=z9hG4bK-{callid}\r\n"
         "Contact: <sip:%00@{from}>\r\nContact: <sip:%00%00@{from}>\r\nl: 0\r\n\r\n",
         200, true},
        {"esc02: a percent sign that escapes nothing, in an unknown method",
         "RE%47IST%45R sip:registrar@{target} SIP/2.0\r\nTo: \"%Z%45\" <sip:resource@{target}>\r\n"
         "From: \"%Z%45\" <sip:resource@{from}>;tag=f232jadfj23\r\n"
         "Call-ID: {callid}\r\n"
         "Via: SIP/2.0/UDP {from};branch=z9hG4bK-{callid}\r\nCSeq: 29344 RE%47IST%45R\r\nMax-Forwards: 70\r\n"
         "Contact: <sip:alias1@{from}>\r\nC%6Fntact: <sip:alias2@{from}>\r\nContact: <sip:alias3@{from}>\r\n"
         "l: 0\r\n\r\n",
         501, true},
        {"lwsdisp: no blank between display name and angle bracket",
         "OPTIONS sip:usage@{target} SIP/2.0\r\nTo: sip:usage@{target}\r\nFrom: caller<sip:caller@{from}>;tag=323\r\n"
         "Max-Forwards: 70\r\nCall-ID: {callid}\r\nCSeq: 1 OPTIONS\r\n"
         "Via: SIP/2.0/UDP {from};branch=z9hG4bK-{callid}\r\nl: 0\r\n\r\n",
         200, true},
        {"longreq: long values in many header fields", LongRequest(), 200, false},
        {"transports: known and unknown transports in the lower Vias",
         "OPTIONS sip:usage@{target} SIP/2.0\r\nVia: SIP/2.0/UDP {from};branch=z9hG4bK-{callid}\r\n"
         "Via: SIP/2.0/SCTP t3.example.com;branch=z9hG4bKsctp\r\nVia: SIP/2.0/TLS t4.example.com;branch=z9hG4bKtls\r\n"
         "Via: SIP/2.0/UNKNOWN t5.example.com;branch=z9hG4bKunknown\r\n"
         "Via: SIP/2.0/TCP t2.example.com;branch=z9hG4bKtcp\r\nMax-Forwards: 70\r\n"
         "To: <sip:usage@{target}>\r\nFrom: <sip:torturer@{from}>;tag=tt\r\nCall-ID: {callid}\r\n"
         "CSeq: 1 OPTIONS\r\nl: 0\r\n\r\n",
         200, true},
        {"mpart01: a multipart body with a binary part",
         "OPTIONS sip:usage@{target} SIP/2.0\r\n" + kHead +
             "CSeq: 1 OPTIONS\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed;boundary=7a9cbec02ceef655\r\n"
             "Content-Length: {length}\r\n\r\n--7a9cbec02ceef655\r\nContent-Type: text/plain\r\n"
             "Content-Transfer-Encoding: binary\r\n\r\nhello\r\n--7a9cbec02ceef655\r\nContent-Type: image/gif\r\n"
             "Content-Transfer-Encoding: binary\r\n\r\nGIF89a" +
             std::string("\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00\x21\xf9\x04\x00", 17) +
             "\r\n--7a9cbec02ceef655--\r\n",
         200, false},
        {"unreason: a response with an unusual reason phrase",
         "SIP/2.0 200 = 2**3 * 5**2 \xD0\xBD\xD0\xBE \xD1\x81\xD1\x82\xD0\xBE\r\n" + kHead +
             "CSeq: 1 INVITE\r\nl: 0\r\n\r\n",
         0, false},
        {"noreason: a response with an empty reason phrase", "SIP/2.0 100 \r\n" + kHead + "CSeq: 1 INVITE\r\nl: 0\r\n\r\n",
         0, false},
        {"badinv01: extraneous separators in From, Via and Contact",
         "OPTIONS sip:usage@{target} SIP/2.0\r\nTo: sip:usage@{target}\r\nFrom: sip:torturer@{from};;tag=134161461246\r\n"
         "Max-Forwards: 7\r\nCall-ID: {callid}\r\nCSeq: 8 OPTIONS\r\n"
         "Via: SIP/2.0/UDP {from};branch=z9hG4bK-{callid};;,;,,\r\nContact: \"Joe\" <sip:joe@{from}>;;;;\r\n"
         "l: 0\r\n\r\n",
         400, true},
        {"scalar02: Max-Forwards, Expires and contact expiry out of range",
         "OPTIONS sip:usage@{target} SIP/2.0\r\nVia: SIP/2.0/UDP {from};branch=z9hG4bK-{callid}\r\nMax-Forwards: 300\r\n"
         "To: <sip:usage@{target}>\r\nFrom: <sip:torturer@{from}>;tag=tt\r\nCall-ID: {callid}\r\n"
         "CSeq: 36 OPTIONS\r\nExpires: 1000000000000000000000000000000000000000000000\r\n"
         "Contact: <sip:torturer@{from}>;expires=280297596632815\r\nl: 0\r\n\r\n",
         400, true},
        {"scalarlg: a response with overlarge Retry-After and Warning code",
         "SIP/2.0 503 Service Unavailable\r\n" + kHead +
             "CSeq: 1 INVITE\r\nRetry-After: 949302838503028349304023988\r\nWarning: 1812 overture \"In Progress\"\r\n"
             "l: 0\r\n\r\n",
         0, false},
        {"lwsruri: a blank inside the Request-URI",
         "OPTIONS sip:usage@{target}; lr SIP/2.0\r\n" + kHead + "CSeq: 1 OPTIONS\r\nl: 0\r\n\r\n", 0, true},
        {"lwsstart: several blanks between the parts of the request line",
         "OPTIONS  sip:usage@{target}  SIP/2.0\r\n" + kHead + "CSeq: 1 OPTIONS\r\nl: 0\r\n\r\n", 0, true},
        {"trws: blanks after the version",
         "OPTIONS sip:usage@{target} SIP/2.0  \r\n" + kHead + "CSeq: 1 OPTIONS\r\nl: 0\r\n\r\n", 0, false},
        {"escruri: escaped headers in the Request-URI",
         "OPTIONS sip:usage@{target}?Route=%3Csip:example.com%3E SIP/2.0\r\n" + kHead +
             "CSeq: 1 OPTIONS\r\nl: 0\r\n\r\n",
         200, true},
        {"baddate: a Date in a time zone other than GMT",
         "OPTIONS sip:usage@{target} SIP/2.0\r\n" + kHead +
             "CSeq: 1 OPTIONS\r\nDate: Fri, 01 Jan 2010 16:00:00 EST\r\nl: 0\r\n\r\n",
         200, true},
        {"regbadct: a REGISTER whose Contact URI carries headers without angle brackets",
         "REGISTER sip:{target} SIP/2.0\r\n" + kHead +
             "CSeq: 1 REGISTER\r\nContact: sip:user@{from}?Route=%3Csip:sip.example.com%3E\r\nl: 0\r\n\r\n",
         405, true},
        {"badaspec: blanks inside the angle brackets of an address",
         "OPTIONS sip:usage@{target} SIP/2.0\r\nVia: SIP/2.0/UDP {from};branch=z9hG4bK-{callid}\r\nMax-Forwards: 70\r\n"
         "From: \"Watson, Thomas\" < sip:t.watson@{from} >;tag=ghjkl\r\n"
         "To: \"Bell, Alexander\" < sip:a.g.bell@{target} >\r\nCall-ID: {callid}\r\nCSeq: 1 OPTIONS\r\n"
         "l: 0\r\n\r\n",
         200, true},
        {"baddn: a display name with characters that are no token, unquoted",
         "OPTIONS sip:usage@{target} SIP/2.0\r\nVia: SIP/2.0/UDP {from};branch=z9hG4bK-{callid}\r\nMax-Forwards: 70\r\n"
         "From: Bell, Alexander <sip:a.g.bell@{from}>;tag=43\r\nTo: Watson, Thomas <sip:t.watson@{target}>\r\n"
         "Call-ID: {callid}\r\nCSeq: 1 OPTIONS\r\nl: 0\r\n\r\n",
         400, true},
        {"mismatch02: an unknown method whose CSeq names another",
         "NEWMETHOD sip:usage@{target} SIP/2.0\r\n" + kHead + "CSeq: 3 INVITE\r\nl: 0\r\n\r\n", 400, false},
        {"badbranch: a branch that is the magic cookie alone",
         "OPTIONS sip:usage@{target} SIP/2.0\r\nVia: SIP/2.0/UDP {from};branch=z9hG4bK\r\nMax-Forwards: 70\r\n"
         "To: <sip:usage@{target}>\r\nFrom: <sip:torturer@{from}>;tag=tt\r\nCall-ID: {callid}\r\n"
         "CSeq: 1 OPTIONS\r\nl: 0\r\n\r\n",
         200, true},
        {"insuf: no From, To or Call-ID",
         "OPTIONS sip:usage@{target} SIP/2.0\r\nVia: SIP/2.0/UDP {from};branch=z9hG4bK-{callid}\r\nMax-Forwards: 70\r\n"
         "CSeq: 1 OPTIONS\r\nl: 0\r\n\r\n",
         400, false},
        {"novelsc: a known but unusual scheme in the Request-URI",
         "OPTIONS soap.beep://{target}/sip SIP/2.0\r\n" + kHead + "CSeq: 1 OPTIONS\r\nl: 0\r\n\r\n", 416, true},
        {"unksm2: unknown schemes in To, From and Contact",
         "OPTIONS sip:usage@{target} SIP/2.0\r\nVia: SIP/2.0/UDP {from};branch=z9hG4bK-{callid}\r\nMax-Forwards: 70\r\n"
         "To: isbn:2983792873\r\nFrom: <http://www.example.com>;tag=3234233\r\nCall-ID: {callid}\r\n"
         "CSeq: 1 OPTIONS\r\nContact: <name:John_Smith>\r\nl: 0\r\n\r\n",
         0, true},
        {"bext01: Proxy-Require is for proxies; Require names what nobody supports",
         "OPTIONS sip:usage@{target} SIP/2.0\r\n" + kHead +
             "CSeq: 1 OPTIONS\r\nProxy-Require: noProxiesSupportThis, nothingSupportsThis\r\nl: 0\r\n\r\n",
         200, true},
        {"invut: an INVITE with a body type nobody knows",
         "INVITE sip:usage@{target} SIP/2.0\r\n" + kHead +
             "CSeq: 1 INVITE\r\nContact: <sip:torturer@{from}>\r\nContent-Type: application/unknownformat\r\n"
             "Content-Length: {length}\r\n\r\n<audio>\r\n<pcmu port=\"443\"/>\r\n</audio>\r\n",
         415, true},
        {"multi01: several values of headers that take one",
         "OPTIONS sip:usage@{target} SIP/2.0\r\nVia: SIP/2.0/UDP {from};branch=z9hG4bK-{callid}\r\nMax-Forwards: 70\r\n"
         "Max-Forwards: 69\r\nTo: <sip:usage@{target}>\r\nTo: <sip:other@{target}>\r\n"
         "From: <sip:torturer@{from}>;tag=tt\r\nFrom: <sip:other@{from}>;tag=uu\r\nCall-ID: multi01-{callid}\r\n"
         "Call-ID: multi01-second-{callid}\r\nCSeq: 1 OPTIONS\r\nl: 0\r\n\r\n",
         400, false},
        {"mcl01: two Content-Length values",
         "OPTIONS sip:usage@{target} SIP/2.0\r\n" + kHead +
             "CSeq: 1 OPTIONS\r\nContent-Type: text/plain\r\nContent-Length: 4\r\nContent-Length: 2\r\n\r\nabcd",
         400, false},
        {"bcast: a response whose Via names the broadcast address",
         "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 255.255.255.255;branch=z9hG4bK-{callid}\r\n"
         "Via: SIP/2.0/UDP {from};branch=z9hG4bK-{callid}-2\r\nTo: <sip:usage@{target}>;tag=1\r\n"
         "From: <sip:torturer@{from}>;tag=tt\r\nCall-ID: {callid}\r\nCSeq: 1 INVITE\r\nl: 0\r\n\r\n",
         0, false},
        {"zeromf: Max-Forwards 0 at its destination",
         "OPTIONS sip:usage@{target} SIP/2.0\r\nVia: SIP/2.0/UDP {from};branch=z9hG4bK-{callid}\r\nMax-Forwards: 0\r\n"
         "To: <sip:usage@{target}>\r\nFrom: <sip:torturer@{from}>;tag=tt\r\nCall-ID: {callid}\r\n"
         "CSeq: 1 OPTIONS\r\nl: 0\r\n\r\n",
         200, true},
        {"inv2543: an old-style request without branch or Max-Forwards",
         "OPTIONS sip:usage@{target} SIP/2.0\r\nVia: SIP/2.0/UDP {from}\r\nTo: sip:usage@{target}\r\n"
         "From: sip:torturer@{from};tag=2543\r\nCall-ID: {callid}\r\nCSeq: 1 OPTIONS\r\nl: 0\r\n\r\n",
         0, false},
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
