// Fuzz target: INVITEs from outside through the SIP manager's incoming calls.
// The input gives the To, From, Call-Info and Replaces values and the body
// (one per line, the body last); the INVITE reaches the stack as a datagram
// from a socket of ours, the GUI then rings, accepts or rejects the call, and
// the socket plays the caller's part to the end (ACK, the answer to BYE), so
// nothing of one input stays behind for the next.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codecs/audio_codecs.h"
#include "core/callback_defaults.h"
#include "core/log.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/usage_manager.h"
#include "test_ports.h"
#include "test_udp_socket.h"

namespace {

struct Harness {
    CallManagerCallbacks table{};
    std::unique_ptr<SipCallManager> manager;
    TestUdpSocket caller;
    uint64_t count = 0;

    Harness()
    {
        Log::SetLevel(Log::None);
        table.version = CM_API_VERSION;
        FillDefaultCallbacks(&table);
        // Names in To hosts are looked up at a server that never answers.
        SipCallManager::SetStackOptions({"127.0.0.1", {"127.0.0.1:9"}});
        manager = std::make_unique<SipCallManager>(&table, "fuzz", static_cast<uint16_t>(FreeUdpPort()), -1, -1, true,
                                                   true);
        manager->AddCodec(CODEC_PCMU);
        manager->AddCodec(CODEC_TELEPHONE_EVENT);
        manager->AddUser("alice", "", "", "127.0.0.1", "Alice");
    }

    void Inject(const std::string& message)
    {
        manager->GetUsageManager()->injectDatagram(reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                                                   "127.0.0.1", static_cast<uint16_t>(caller.Port()));
    }

    // Answers what the stack sent the caller: ACK to every final response of
    // the INVITE, 200 to every request.
    void PlayCaller(const std::string& requestUri)
    {
        manager->GetUsageManager()->runSync([] {});
        while (std::optional<std::string> datagram = caller.Receive(std::chrono::milliseconds(1))) {
            std::unique_ptr<sipusage::SipMessage> message =
                sipusage::SipMessage::Parse(datagram->data(), datagram->size());
            if (!message)
                continue;
            auto header = [&](const char* name) {
                const std::string* value = message->Header(name);
                return value ? *value : std::string();
            };
            if (message->IsRequest()) {
                if (message->Method() == "ACK")
                    continue;
                Inject("SIP/2.0 200 OK\r\nVia: " + header("Via") + "\r\nFrom: " + header("From") + "\r\nTo: " +
                       header("To") + "\r\nCall-ID: " + header("Call-ID") + "\r\nCSeq: " + header("CSeq") +
                       "\r\nContent-Length: 0\r\n\r\n");
                continue;
            }
            const int status = message->StatusCode();
            if (status < 200 || header("CSeq").find("INVITE") == std::string::npos)
                continue;
            std::string target = requestUri;
            std::string via = header("Via");
            if (status < 300) {
                // A 2xx is acknowledged in a transaction of its own, at its Contact.
                std::vector<sipusage::NameAddr> contacts = message->Contacts();
                if (!contacts.empty())
                    target = contacts.front().Uri().ToString();
                via = "SIP/2.0/UDP 127.0.0.1:" + std::to_string(caller.Port()) + ";branch=z9hG4bKack" +
                      std::to_string(++count);
            }
            Inject("ACK " + target + " SIP/2.0\r\nVia: " + via + "\r\nFrom: " + header("From") + "\r\nTo: " +
                   header("To") + "\r\nCall-ID: " + header("Call-ID") + "\r\nCSeq: 1 ACK\r\nMax-Forwards: 70\r\n" +
                   "Content-Length: 0\r\n\r\n");
        }
    }
};

Harness& TheHarness()
{
    static Harness harness;
    return harness;
}

std::vector<std::string> Fields(const std::string& text, size_t count)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (fields.size() + 1 < count) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break;
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    fields.push_back(text.substr(std::min(start, text.size())));
    fields.resize(count);
    return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Harness& h = TheHarness();
    const std::vector<std::string> f = Fields(std::string(reinterpret_cast<const char*>(data), size), 5);
    const std::string& to = f[0].empty() ? std::string("<sip:alice@127.0.0.1>") : f[0];
    const std::string& from = f[1].empty() ? std::string("<sip:bob@127.0.0.1>;tag=1") : f[1];
    const std::string& body = f[4];
    const std::string callId = "fuzz-" + std::to_string(++h.count);
    const std::string requestUri = "sip:alice@127.0.0.1";
    std::string invite = "INVITE " + requestUri + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                         std::to_string(h.caller.Port()) + ";branch=z9hG4bK" + callId + "\r\nFrom: " + from +
                         "\r\nTo: " + to + "\r\nCall-ID: " + callId + "\r\nCSeq: 1 INVITE\r\nMax-Forwards: 70\r\n" +
                         "Contact: <sip:bob@127.0.0.1:" + std::to_string(h.caller.Port()) + ">\r\n";
    if (!f[2].empty())
        invite += "Call-Info: " + f[2] + "\r\n";
    if (!f[3].empty())
        invite += "Replaces: " + f[3] + "\r\n";
    if (!body.empty())
        invite += "Content-Type: application/sdp\r\n";
    invite += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    h.Inject(invite);

    // The GUI's answer: the input's length chooses it.
    uint64_t handle = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(h.manager->CallsMutex());
        if (SipCall* call = h.manager->FindCallByCallId(callId))
            handle = call->GetHandle();
    }
    if (handle != 0) {
        switch (size % 3) {
        case 0:
            h.manager->CallReject(handle);
            break;
        case 1:
            h.manager->CallRinging(handle);
            h.manager->CallAccept(handle);
            h.PlayCaller(requestUri);
            break;
        default:
            h.manager->CallRinging(handle);
            break;
        }
        h.manager->CallHangup(handle);
    }
    h.PlayCaller(requestUri);
    h.manager->GetEventQueue().DispatchEvents();
    // Every call has ended, and with it every temporary account.
    std::lock_guard<std::recursive_mutex> calls(h.manager->CallsMutex());
    std::lock_guard<std::recursive_mutex> users(h.manager->UsersMutex());
    if (!h.manager->Calls().empty() || h.manager->Users().size() != 1)
        std::abort();
    return 0;
}
