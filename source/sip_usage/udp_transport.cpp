// The STUN tests of the SIP UDP socket.
#include "sip_usage/udp_transport.h"

#include "core/log.h"
#include "sip_usage/libre.h"
#include "sip_usage/usage_manager.h"

namespace sipusage {

namespace {

// The layer of our receive hook among libre's UDP helpers: it only has to
// see datagrams before libre's own SIP handling, which no helper precedes.
constexpr int kStunHookLayer = 0;

TransportTuple Tuple(const StunMessage::Address& address)
{
    return TransportTuple{TransportType::Udp, address.Text(), address.port};
}

}  // namespace

UdpTransport::~UdpTransport() = default;

bool UdpTransport::stunSendTest(const TransportTuple& destination, bool changeIp, bool changePort, uint32_t testId)
{
    StunMessage request = StunMessage::BindingRequest(changeIp, changePort);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        StunTestRecord& record = m_tests[testId];
        record.transactionId = request.transactionId;
        record.result = false;
    }
    std::vector<uint8_t> bytes = request.Encode();
    // Posted, never waited for: callers hold their STUN locks here, which the
    // SIP thread's own STUN work takes too.
    m_manager.runOnSipThread([this, destination, bytes] { SendNow(destination, bytes); });
    return true;
}

void UdpTransport::SendNow(const TransportTuple& destination, const std::vector<uint8_t>& bytes)
{
    if (!m_manager.Sip())
        return;
    struct sa target;
    if (sa_set_str(&target, destination.address.c_str(), destination.port) != 0) {
        KQ_WARNING("stunSendTest: bad destination " << destination.ToString());
        return;
    }
    struct mbuf* mb = mbuf_alloc(bytes.size());
    if (!mb)
        return;
    mbuf_write_mem(mb, bytes.data(), bytes.size());
    mb->pos = 0;
    // Without a socket libre picks its UDP transport, the same socket the hook is on.
    int err = sip_send(m_manager.Sip(), m_socket, SIP_TRANSP_UDP, &target, mb);
    if (err)
        KQ_DEBUG("stunSendTest: not sent to " << destination.ToString() << ": " << err);
    mem_deref(mb);
}

bool UdpTransport::stunResult(TransportTuple& mapped, TransportTuple& changed, uint32_t testId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_tests.find(testId);
    if (it == m_tests.end() || !it->second.result)
        return false;
    mapped = it->second.mapped;
    changed = it->second.changed;
    return true;
}

bool UdpTransport::stunTransactionId(uint32_t testId, StunMessage::TransactionId& id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_tests.find(testId);
    if (it == m_tests.end())
        return false;
    id = it->second.transactionId;
    return true;
}

void UdpTransport::SetLocal(const TransportTuple& local)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_local = local;
}

TransportTuple UdpTransport::Local() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_local;
}

bool UdpTransport::Attach(struct udp_sock* socket)
{
    if (m_helper || !socket)
        return m_helper != nullptr;
    int err = udp_register_helper(&m_helper, socket, kStunHookLayer, nullptr, &UdpTransport::Receive, this);
    if (err) {
        KQ_WARNING("UdpTransport: STUN hook not attached: " << err);
        m_helper = nullptr;
        return false;
    }
    m_socket = socket;
    m_attached = true;
    KQ_DEBUG("UdpTransport: STUN hook attached");
    return true;
}

void UdpTransport::Detach()
{
    m_helper = static_cast<struct udp_helper*>(mem_deref(m_helper));
    m_socket = nullptr;
    m_attached = false;
}

bool UdpTransport::Receive(struct sa* source, struct mbuf* mb, void* arg)
{
    (void)source;
    if (!mb)
        return false;
    return static_cast<UdpTransport*>(arg)->OnDatagram(mbuf_buf(mb), mbuf_get_left(mb));
}

bool UdpTransport::OnDatagram(const uint8_t* data, size_t size)
{
    // Binding requests (0x00 0x01) stay with libre, which answers them as
    // keep-alives; everything else but binding responses is SIP.
    if (!data || !StunMessage::LooksLikeBindingResponse(data, size))
        return false;
    StunMessage response;
    if (!StunMessage::Parse(data, size, response)) {
        KQ_DEBUG("UdpTransport: unreadable binding response dropped");
        return true;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [id, record] : m_tests) {
        if (record.transactionId != response.transactionId)
            continue;
        record.mapped = Tuple(response.mapped);
        record.changed = Tuple(response.changed);
        record.result = true;
        return true;
    }
    KQ_DEBUG("UdpTransport: binding response for no test dropped");
    return true;
}

}  // namespace sipusage
