// Fuzz target: MESSAGEs from outside through the SIP manager's contact
// handler. The input gives the Content-Type and From values and the body
// (one per line, the body last); the MESSAGE reaches the stack as a datagram
// to an account that watches one contact, and the events it posts are
// delivered.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/callback_defaults.h"
#include "core/log.h"
#include "sip/sip_call_manager.h"
#include "sip/sip_user.h"
#include "sip_usage/name_addr.h"
#include "sip_usage/usage_manager.h"
#include "test_ports.h"
#include "test_udp_socket.h"

namespace {

// Runs fuzz input through a SIP manager that lives as long as the process: one Harness is built
// for the first input, and later inputs reuse its account, contact and socket. Each run cuts two
// header values off the input, wraps the rest in a MESSAGE, injects it as if it came from the
// sender socket, then dispatches the queued events and drains the replies. What the manager keeps
// from one input is therefore still there for the next.
struct Harness {
    CallManagerCallbacks table{};
    std::unique_ptr<SipCallManager> manager;
    TestUdpSocket sender;
    uint64_t count = 0;

    Harness()
    {
        Log::SetLevel(Log::None);
        table.version = CM_API_VERSION;
        FillDefaultCallbacks(&table);
        SipCallManager::SetStackOptions({"127.0.0.1", {"127.0.0.1:9"}});
        manager =
            std::make_unique<SipCallManager>(&table, "fuzz", static_cast<uint16_t>(FreeUdpPort()), -1, -1, false, true);
        long id = manager->AddUser("alice", "", "127.0.0.1:9", "127.0.0.1", "Alice");
        std::shared_ptr<sipusage::UserProfile> profile;
        {
            // The user is looked up under the users lock; the shared pointer keeps the profile
            // alive once the lock is gone.
            std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
            profile = manager->FindUser(static_cast<uint64_t>(id))->GetProfile();
        }
        sipusage::NameAddr bob;
        sipusage::NameAddr::Parse("<sip:bob@127.0.0.1:9>", bob);
        uint64_t contact = 0;
        manager->GetContactHandler().AddContact(static_cast<uint64_t>(id), profile, bob, contact, 1800);
    }
};

// Cuts the first line off `rest` and returns it without CR or NUL, so a value cannot end its
// header line early. "a\r\nb" returns "a" and leaves "b".
std::string NextLine(std::string& rest)
{
    size_t end = rest.find('\n');
    std::string line = rest.substr(0, end);
    // npos + 1 would wrap to 0 and hand the same text out again as the rest.
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    std::string clean;
    for (char c : line)
        if (c != '\r' && c != '\0')
            clean += c;
    return clean;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Harness harness;
    std::string rest(reinterpret_cast<const char*>(data), size);
    const std::string type = NextLine(rest);
    const std::string from = NextLine(rest);
    // The number goes into the branch, the From tag and the Call-ID, so the stack does not take a
    // later request for a retransmission of an earlier one.
    const std::string n = std::to_string(++harness.count);
    std::string request =
        "MESSAGE sip:alice@127.0.0.1:" +
        std::to_string(harness.manager->GetUsageManager()->getTransportPort(sipusage::TransportType::Udp)) +
        " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(harness.sender.Port()) + ";branch=z9hG4bKfz" + n +
        "\r\nMax-Forwards: 70\r\nFrom: " + from + ";tag=f" + n + "\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: fuzz-" + n +
        "\r\nCSeq: 1 MESSAGE\r\n";
    if (!type.empty())
        request += "Content-Type: " + type + "\r\n";
    // The length is taken from the remaining input, so the body goes out whole, with any NUL or
    // line break in it.
    request += "Content-Length: " + std::to_string(rest.size()) + "\r\n\r\n" + rest;
    harness.manager->GetUsageManager()->injectDatagram(reinterpret_cast<const uint8_t*>(request.data()), request.size(),
                                                       "127.0.0.1", static_cast<uint16_t>(harness.sender.Port()));
    harness.manager->GetUsageManager()->runSync([] {});
    harness.manager->GetEventQueue().DispatchEvents();
    while (harness.sender.Receive(std::chrono::milliseconds(0))) {
    }
    return 0;
}
