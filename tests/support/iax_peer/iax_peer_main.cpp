// The far end of the IAX2 tests: a registrar and the other side of calls, on
// our own protocol core, in a process of its own on 127.0.0.1. A test drives
// it with one command per line on stdin and reads one report per line on
// stdout (see Usage below).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "iax/iax.h"

// Every event the core hands out, from the poll or from a datagram at once.
void OnEvent(iax2_event* event);

namespace {

const char* const kUsage = R"(kq_iax_peer [--port N] [--user NAME:SECRET]...
Reports: READY port=N, then one line per thing seen (REGREQ, REGREL, NEW, EV, AUTHREP, ...).
Commands:
  regmode ack|rej|silent          how registration requests are answered (after MD5)
  regack refresh=N|none msgcount=N  what REGACK carries (none: no REFRESH element)
  callauth none|md5               whether calls are challenged (md5 also encrypts when asked)
  oncall STEP,...                 done on each NEW: accept,ringing,answer,voice (or nothing)
  txmode pass|reject              transfers go through, or each TXREQ is answered by TXREJ
  call DIAL FORMAT CAPABILITY [CALLING_NAME] [CALLING_NUMBER]
  accept N FORMAT | ringing N | answer N | busy N | voice N on|off
  hangup N [CAUSE] [CODE] | reject N [CAUSE] [CODE]   (underscores in CAUSE become blanks)
  dtmf N CHAR | text N TEXT | url N TEXT | stats N | quit)";

// Voice goes out one 20 ms frame at a time.
constexpr int kVoiceIntervalMs = 20;
constexpr int kVoiceSamples = 160;
// The main loop wakes at least this often for the voice clock.
constexpr int kLoopWaitMs = 5;

struct Leg {
    iax2_session* session = nullptr;
    int format = 0;
    bool voice = false;
    long rx = 0;
    long tx = 0;
    bool challenged = false;
    std::string user;
    std::chrono::steady_clock::time_point nextVoice;
};

struct Registration {
    iax2_session* session = nullptr;
    bool challenged = false;
};

struct Settings {
    std::string regMode = "ack";
    int regackRefresh = 60;  // -1: no REFRESH element
    int msgCount = 0;
    std::string callAuth = "none";
    std::vector<std::string> onCall = {"accept", "ringing", "answer", "voice"};
    std::string txMode = "pass";
};

Settings g_settings;
std::map<std::string, std::string> g_secrets;
std::map<int, Leg> g_legs;                  // by our call number
std::map<int, Registration> g_registrations;  // by our call number
bool g_running = true;

void Say(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Text(const char* text)
{
    return text ? std::string(text) : std::string("-");
}

std::string Unescape(std::string text)
{
    for (char& c : text)
        if (c == '_')
            c = ' ';
    return text;
}

std::string Secret(const std::string& user)
{
    auto it = g_secrets.find(user);
    return it == g_secrets.end() ? std::string() : it->second;
}

std::string Md5(const std::string& challenge, const std::string& secret)
{
    char out[IAX_MD5_TEXT_LEN + 1];
    iax_md5_result(out, challenge.c_str(), secret.c_str());
    return out;
}

// A silent frame of each format we send: what the receiver decodes matters
// less than that every frame is a valid one.
std::vector<unsigned char> SilentFrame(int format)
{
    switch (format) {
    case 0x0004: return std::vector<unsigned char>(160, 0xff);  // mu-law zero
    case 0x0008: return std::vector<unsigned char>(160, 0xd5);  // A-law zero
    case 0x0002: {
        std::vector<unsigned char> gsm(33, 0);
        gsm[0] = 0xd0;  // the GSM frame signature
        return gsm;
    }
    default: return std::vector<unsigned char>(20, 0);
    }
}

// Elements of a full frame the peer reads itself (the parser needs one byte more).
struct Elements {
    explicit Elements(const unsigned char* payload, size_t length) : bytes(payload, payload + length)
    {
        bytes.push_back(0);
        ok = iax_ie_parse(&ies, bytes.data(), static_cast<int>(length)) == 0;
    }
    std::vector<unsigned char> bytes;
    iax2_ies ies{};
    bool ok = false;
};

int SendElements(iax2_session* s, int command, const iax2_ie_buffer& ies)
{
    return iax_send_reliable(s, IAX_FRAME_IAX, static_cast<uint32_t>(command), 0, ies.data, ies.used, -1);
}

void SendRegack(iax2_session* s, const std::string& user)
{
    iax2_ie_buffer ies{};
    iax_ie_put_text(&ies, IAX_IE_USERNAME, user.c_str());
    if (g_settings.msgCount != 0)
        iax_ie_put_u16(&ies, IAX_IE_MSGCOUNT, static_cast<uint16_t>(g_settings.msgCount));
    if (g_settings.regackRefresh >= 0)
        iax_ie_put_u16(&ies, IAX_IE_REFRESH, static_cast<uint16_t>(g_settings.regackRefresh));
    SendElements(s, IAX_COMMAND_REGACK, ies);
}

// A REGREJ that carries no cause at all.
void SendBareRegrej(iax2_session* s)
{
    iax2_ie_buffer ies{};
    SendElements(s, IAX_COMMAND_REGREJ, ies);
}

// A REGREQ or REGREL: the registrar's session is made here, since the core
// makes none for them; then the core takes the frame (acknowledgement and
// sequence numbers) and the registrar answers.
void OnRegistrationFrame(unsigned char* datagram, size_t length, const sockaddr_in& from,
                         const iax2_full_header& h, uint32_t command)
{
    const char* name = command == IAX_COMMAND_REGREQ ? "REGREQ" : "REGREL";
    Elements e(datagram + IAX_FULL_HEADER_LEN, length - IAX_FULL_HEADER_LEN);
    std::ostringstream line;
    line << name << " user=" << Text(e.ies.username) << " refresh=" << e.ies.refresh
         << " md5=" << Text(e.ies.md5_result) << " password=" << (e.ies.password ? "yes" : "no")
         << " from=" << h.source_callno << " retransmission=" << h.retransmission;
    if (g_settings.regMode == "silent") {
        Say(line.str() + " ignored");
        return;
    }
    iax2_session* s = nullptr;
    for (auto& [callno, r] : g_registrations) {
        // Later frames name our session; a repeated first one comes from the same call.
        const bool ours = h.dest_callno != 0 ? callno == h.dest_callno
                                             : iax_same_address(&from, &r.session->peer_addr) &&
                                                   r.session->peer_callno == h.source_callno;
        if (ours)
            s = r.session;
    }
    if (!s) {
        s = iax_session_create();
        if (!s)
            return;
        s->peer_addr = from;
        s->peer_callno = h.source_callno;
        g_registrations[s->callno].session = s;
    }
    Say(line.str() + " callno=" + std::to_string(s->callno));
    iax_receive_datagram(datagram, length, &from);
    const std::string user = e.ies.username ? e.ies.username : "";
    if (!e.ies.md5_result) {
        if (!h.retransmission || !g_registrations[s->callno].challenged) {
            g_registrations[s->callno].challenged = true;
            iax_tx_regauth(s, user.c_str(), IAX_AUTH_MD5);
        }
        return;
    }
    if (Md5(s->challenge_text, Secret(user)) != e.ies.md5_result) {
        Say(std::string(name) + " bad-md5 user=" + user);
        iax_tx_regrej(s, "Bad credentials", 29);
        return;
    }
    if (command == IAX_COMMAND_REGREQ && g_settings.regMode == "rej")
        SendBareRegrej(s);
    else
        SendRegack(s, user);
}

// Transfers refused: the TXREQ is taken (and acknowledged), the transfer
// forgotten, and the bridge told so on the call's own path.
void RefuseTransfer(unsigned char* datagram, size_t length, const sockaddr_in& from, const iax2_full_header& h)
{
    iax_receive_datagram(datagram, length, &from);
    auto it = g_legs.find(h.dest_callno);
    if (it == g_legs.end())
        return;
    iax2_session* s = it->second.session;
    iax_transfer_clear(s);
    iax_send_reliable(s, IAX_FRAME_IAX, IAX_COMMAND_TXREJ, 0, nullptr, 0, -1);
    Say("TXREQ refused callno=" + std::to_string(s->callno));
}

void OnDatagram(unsigned char* datagram, size_t length, const sockaddr_in& from)
{
    iax2_full_header h{};
    if (iax_read_full_header(datagram, length, &h) == 0 && h.frame_type == IAX_FRAME_IAX) {
        const uint32_t command = iax_unpack_subclass(h.packed_subclass);
        auto leg = g_legs.find(h.dest_callno);
        const bool encrypted = leg != g_legs.end() && leg->second.session->encrypted;
        if (!encrypted) {
            if (command == IAX_COMMAND_REGREQ || command == IAX_COMMAND_REGREL) {
                OnRegistrationFrame(datagram, length, from, h, command);
                return;
            }
            if (command == IAX_COMMAND_TXREQ && g_settings.txMode == "reject") {
                RefuseTransfer(datagram, length, from, h);
                return;
            }
            if (command >= IAX_COMMAND_TXREQ && command <= IAX_COMMAND_TXREJ)
                Say("RAW command=" + std::to_string(command) + " to=" + std::to_string(h.dest_callno));
        }
    }
    iax2_event* event = iax_receive_datagram(datagram, length, &from);
    if (event)
        OnEvent(event);
}

int Accept(Leg& leg, int format)
{
    leg.format = format;
    return iax_tx_accept(leg.session, format);
}

void StartVoice(Leg& leg)
{
    leg.voice = true;
    leg.nextVoice = std::chrono::steady_clock::now();
}

// The steps of `oncall` for a call that may proceed.
void Proceed(Leg& leg, const iax2_ies& ies)
{
    for (const std::string& step : g_settings.onCall) {
        if (step == "accept") {
            const uint32_t ours = 0x0002 | 0x0004 | 0x0008;
            uint32_t format = ies.format & ours;
            if (!format)
                format = (ies.capability & 0x0004) ? 0x0004 : (ies.capability & 0x0008) ? 0x0008 : 0x0002;
            Accept(leg, static_cast<int>(format));
        } else if (step == "ringing") {
            iax_tx_ringing(leg.session);
        } else if (step == "answer") {
            iax_tx_answer(leg.session);
        } else if (step == "voice") {
            StartVoice(leg);
        }
    }
}

iax2_ies g_pendingOffer{};  // the NEW of a call waiting for its AUTHREP (one at a time)

void OnNew(iax2_event* event)
{
    iax2_session* s = event->session;
    const iax2_ies& ies = event->ies;
    Leg& leg = g_legs[s->callno];
    leg.session = s;
    leg.user = ies.username ? ies.username : "";
    std::ostringstream line;
    line << "NEW callno=" << s->callno << " called=" << Text(ies.called_number)
         << " calling=" << Text(ies.calling_number) << " name=" << Text(ies.calling_name)
         << " user=" << Text(ies.username) << " format=" << ies.format << " capability=" << ies.capability
         << " encryption=" << ies.encryption << " password=" << (ies.password ? "yes" : "no");
    Say(line.str());
    if (g_settings.callAuth == "md5") {
        const bool encrypt = ies.encryption != 0;
        iax_tx_authreq(s, leg.user.c_str(), IAX_AUTH_MD5, encrypt ? 1 : 0);
        leg.challenged = true;
        g_pendingOffer = ies;
        g_pendingOffer.called_number = nullptr;  // texts point into the event, which goes
        g_pendingOffer.calling_number = nullptr;
        g_pendingOffer.calling_name = nullptr;
        g_pendingOffer.username = nullptr;
        if (encrypt) {
            // The caller enciphers from its answer on, with the key of our challenge.
            unsigned char key[IAX_MD5_KEY_LEN];
            iax_md5_digest(key, s->challenge_text, Secret(leg.user).c_str());
            iax_enable_encryption(s, key, key, 128);
        }
        return;
    }
    Proceed(leg, ies);
}

void OnAuthrep(iax2_event* event, Leg& leg)
{
    iax2_session* s = event->session;
    const bool good = event->ies.md5_result && Md5(s->challenge_text, Secret(leg.user)) == event->ies.md5_result;
    Say("AUTHREP callno=" + std::to_string(s->callno) + " md5=" + (good ? "ok" : "bad") +
        " password=" + (event->ies.password ? "yes" : "no") + " encrypted=" + std::to_string(s->encrypted));
    if (!good) {
        iax_tx_reject(s, "Bad credentials", 29);
        return;
    }
    Proceed(leg, g_pendingOffer);
}

const char* TypeName(int type)
{
    switch (type) {
    case IAX_EV_NEW: return "NEW";
    case IAX_EV_ACCEPT: return "ACCEPT";
    case IAX_EV_HANGUP: return "HANGUP";
    case IAX_EV_REJECT: return "REJECT";
    case IAX_EV_VOICE: return "VOICE";
    case IAX_EV_DTMF: return "DTMF";
    case IAX_EV_TIMEOUT: return "TIMEOUT";
    case IAX_EV_RINGING: return "RINGING";
    case IAX_EV_BUSY: return "BUSY";
    case IAX_EV_ANSWER: return "ANSWER";
    case IAX_EV_AUTHREQ: return "AUTHREQ";
    case IAX_EV_AUTHREP: return "AUTHREP";
    case IAX_EV_REGACK: return "REGACK";
    case IAX_EV_REGREJ: return "REGREJ";
    case IAX_EV_URL: return "URL";
    case IAX_EV_TEXT: return "TEXT";
    case IAX_EV_TRANSFERRED: return "TRANSFERRED";
    case IAX_EV_QUELCH: return "QUELCH";
    case IAX_EV_UNQUELCH: return "UNQUELCH";
    case IAX_EV_TXREJ: return "TXREJ";
    case IAX_EV_TXREADY: return "TXREADY";
    default: return "OTHER";
    }
}

}  // namespace

void OnEvent(iax2_event* event)
{
    iax2_session* s = event->session;
    const int callno = s ? s->callno : 0;
    auto it = g_legs.find(callno);
    Leg* leg = it == g_legs.end() ? nullptr : &it->second;
    switch (event->type) {
    case IAX_EV_NEW:
        OnNew(event);
        break;
    case IAX_EV_VOICE:
        if (leg && leg->rx++ == 0)
            Say("EV VOICE callno=" + std::to_string(callno) + " format=" + std::to_string(event->subclass) + " first");
        break;
    case IAX_EV_AUTHREP:
        if (leg)
            OnAuthrep(event, *leg);
        break;
    default: {
        std::ostringstream line;
        line << "EV " << TypeName(event->type) << " callno=" << callno << " sub=" << event->subclass;
        if (event->type == IAX_EV_HANGUP || event->type == IAX_EV_REJECT)
            line << " cause=" << (event->ies.cause ? Unescape(event->ies.cause) : "-")
                 << " code=" << static_cast<int>(event->ies.causecode) << " known=" << (leg ? 1 : 0);
        if (event->type == IAX_EV_DTMF)
            line << " digit=" << static_cast<char>(event->subclass & 0xff);
        if (event->type == IAX_EV_ACCEPT)
            line << " format=" << event->ies.format;
        if (event->type == IAX_EV_QUELCH)
            line << " moh=" << event->ies.musiconhold;
        if ((event->type == IAX_EV_TEXT || event->type == IAX_EV_URL) && event->data)
            line << " text=" << reinterpret_cast<const char*>(event->data);
        Say(line.str());
        if (event->type == IAX_EV_TRANSFERRED && s)
            s->quelched = 0;  // the held call's voice now goes to the other party
        if ((event->type == IAX_EV_HANGUP || event->type == IAX_EV_REJECT) && leg)
            g_legs.erase(it);
        break;
    }
    }
    iax_release_event(event);
}

namespace {

void Command(const std::string& text)
{
    std::istringstream in(text);
    std::string verb;
    in >> verb;
    auto legOf = [&](int callno) -> Leg* {
        auto it = g_legs.find(callno);
        if (it == g_legs.end()) {
            Say("ERROR no call " + std::to_string(callno));
            return nullptr;
        }
        return &it->second;
    };
    int callno = 0;
    if (verb == "regmode") {
        in >> g_settings.regMode;
    } else if (verb == "regack") {
        std::string item;
        while (in >> item) {
            if (item == "refresh=none")
                g_settings.regackRefresh = -1;
            else if (item.rfind("refresh=", 0) == 0)
                g_settings.regackRefresh = std::atoi(item.c_str() + 8);
            else if (item.rfind("msgcount=", 0) == 0)
                g_settings.msgCount = static_cast<int>(std::strtol(item.c_str() + 9, nullptr, 0));
        }
    } else if (verb == "callauth") {
        in >> g_settings.callAuth;
    } else if (verb == "oncall") {
        std::string steps;
        in >> steps;
        g_settings.onCall.clear();
        std::istringstream list(steps);
        for (std::string step; std::getline(list, step, ',');)
            if (!step.empty() && step != "nothing")
                g_settings.onCall.push_back(step);
    } else if (verb == "txmode") {
        in >> g_settings.txMode;
    } else if (verb == "call") {
        std::string dial, name, number;
        int format = 0, capability = 0;
        in >> dial >> format >> capability >> name >> number;
        iax2_session* s = iax_session_create();
        if (!s || iax_place_call(s, number.empty() ? nullptr : number.c_str(), name.empty() ? nullptr : name.c_str(),
                                 nullptr, nullptr, dial.c_str(), nullptr, format, capability) < 0) {
            Say("ERROR call not placed");
            return;
        }
        Leg& leg = g_legs[s->callno];
        leg.session = s;
        leg.format = format;
        Say("CALLING callno=" + std::to_string(s->callno));
    } else if (verb == "accept") {
        int format = 0;
        in >> callno >> format;
        if (Leg* leg = legOf(callno))
            Accept(*leg, format);
    } else if (verb == "ringing") {
        in >> callno;
        if (Leg* leg = legOf(callno))
            iax_tx_ringing(leg->session);
    } else if (verb == "answer") {
        in >> callno;
        if (Leg* leg = legOf(callno))
            iax_tx_answer(leg->session);
    } else if (verb == "busy") {
        in >> callno;
        if (Leg* leg = legOf(callno))
            iax_tx_busy(leg->session);
    } else if (verb == "voice") {
        std::string on;
        in >> callno >> on;
        if (Leg* leg = legOf(callno)) {
            if (on == "on")
                StartVoice(*leg);
            else
                leg->voice = false;
        }
    } else if (verb == "hangup" || verb == "reject") {
        std::string cause;
        int code = 0;
        in >> callno >> cause >> code;
        if (Leg* leg = legOf(callno)) {
            const std::string text = Unescape(cause);
            if (verb == "hangup")
                iax_tx_hangup(leg->session, cause.empty() ? nullptr : text.c_str(), code);
            else
                iax_tx_reject(leg->session, cause.empty() ? nullptr : text.c_str(), code);
            // Kept until its frame is acknowledged by the retries' end: the call is over for us.
            leg->voice = false;
        }
    } else if (verb == "dtmf") {
        std::string digit;
        in >> callno >> digit;
        if (Leg* leg = legOf(callno))
            iax_tx_dtmf(leg->session, digit.empty() ? '0' : digit[0]);
    } else if (verb == "text" || verb == "url") {
        std::string body;
        in >> callno >> body;
        if (Leg* leg = legOf(callno)) {
            if (verb == "text")
                iax_tx_text(leg->session, body.c_str());
            else
                iax_tx_url(leg->session, body.c_str(), 0);
        }
    } else if (verb == "stats") {
        in >> callno;
        if (Leg* leg = legOf(callno))
            Say("STATS callno=" + std::to_string(callno) + " rx=" + std::to_string(leg->rx) +
                " tx=" + std::to_string(leg->tx) + " encrypted=" + std::to_string(leg->session->encrypted));
    } else if (verb == "quit") {
        g_running = false;
    } else if (!verb.empty()) {
        Say("ERROR unknown command " + verb);
        return;
    }
    Say("OK " + verb);
}

void SendVoice()
{
    const auto now = std::chrono::steady_clock::now();
    for (auto& [callno, leg] : g_legs) {
        if (!leg.voice || !leg.format || now < leg.nextVoice)
            continue;
        // Catch up after a late wake without sending a burst.
        while (leg.nextVoice <= now)
            leg.nextVoice += std::chrono::milliseconds(kVoiceIntervalMs);
        std::vector<unsigned char> frame = SilentFrame(leg.format);
        if (iax_tx_voice(leg.session, leg.format, frame.data(), static_cast<int>(frame.size()), kVoiceSamples) > 0)
            ++leg.tx;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--user" && i + 1 < argc) {
            std::string pair = argv[++i];
            size_t colon = pair.find(':');
            g_secrets[pair.substr(0, colon)] = colon == std::string::npos ? "" : pair.substr(colon + 1);
        } else {
            std::fprintf(stderr, "%s\n", kUsage);
            return 2;
        }
    }
    const int bound = iax_core_open(port == 0 ? 0 : port);
    if (bound <= 0) {
        Say("ERROR cannot bind");
        return 1;
    }
    Say("READY port=" + std::to_string(bound));

    std::string input;
    std::vector<unsigned char> buffer(IAX_MAX_DATAGRAM);
    while (g_running) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {iax_core_socket(), POLLIN, 0}};
        int wait = iax_ms_to_next();
        if (wait < 0 || wait > kLoopWaitMs)
            wait = kLoopWaitMs;
        ::poll(fds, 2, wait);
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char chunk[4096];
            ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0)
                break;  // the test has gone
            input.append(chunk, static_cast<size_t>(n));
            for (size_t end; (end = input.find('\n')) != std::string::npos;) {
                Command(input.substr(0, end));
                input.erase(0, end + 1);
            }
        }
        for (;;) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            ssize_t n = ::recvfrom(iax_core_socket(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n <= 0)
                break;
            OnDatagram(buffer.data(), static_cast<size_t>(n), from);
        }
        while (iax2_event* event = iax_poll_due())
            OnEvent(event);
        SendVoice();
    }
    iax_core_clear();
    iax_core_close();
    return 0;
}
