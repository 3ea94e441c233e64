// One RTP session: sending, the source table and RTCP (RFC 3550).
#include "rtp/rtp_session.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/log.h"
#include "rtp/rtcp_packet.h"
#include "rtp/rtp_packet.h"

namespace VlmMedia {

namespace {

// RFC 3550 section 6.2 and A.7.
constexpr double kRtcpBandwidthFraction = 0.05;
// Applied in ComputeInterval when at most a quarter of the members send: the senders share this
// quarter of the RTCP bandwidth and the receivers share the other three quarters.
constexpr double kRtcpSenderBandwidthFraction = 0.25;
constexpr double kRtcpMinTimeMs = 5000.0;
// e - 3/2: compensates the randomisation's bias towards shorter intervals.
constexpr double kCompensation = 2.71828182845904523536 - 1.5;
// IP and UDP headers counted in the average RTCP packet size.
constexpr double kUdpIpOverhead = 28.0;
// What the first compound (RR, SDES with a 24-character CNAME) is expected to weigh.
constexpr double kInitialRtcpSize = 28.0 + 8.0 + 36.0;
// A source not heard for this many deterministic intervals leaves the table (RFC 3550 6.3.5).
constexpr double kSourceTimeoutIntervals = 5.0;
// RFC 3550 A.1.
constexpr uint32_t kRtpSeqMod = 1u << 16;
// UpdateSequence takes a forward step of up to 2999 as ordinary loss; from 3000 on it is a jump
// that the next packet must confirm.
constexpr uint32_t kMaxDropout = 3000;
// A packet up to 99 behind the highest sequence number counts as late; one further back is treated
// as a jump.
constexpr uint32_t kMaxMisorder = 100;
// Seconds from 1900 (NTP) to 1970 (Unix).
constexpr uint64_t kNtpUnixOffset = 2208988800ull;
// Bytes of randomness in the CNAME (RFC 7022 asks for at least 96 bits).
constexpr size_t kCnameRandomBytes = 12;
// The largest compound we build: a report with 31 blocks, SDES and BYE.
constexpr size_t kMaxCompound = RtpTransmitter::kMaxPacketSize;

// getrandom may return fewer bytes than asked, so the loop goes on from where it stopped. An error
// or a zero result ends it, and std::random_device fills what remains, so the caller gets a full
// buffer either way.
void RandomBytes(void* out, size_t length)
{
    auto* bytes = static_cast<uint8_t*>(out);
    size_t filled = 0;
    while (filled < length) {
        const ssize_t got = ::getrandom(bytes + filled, length - filled, 0);
        if (got <= 0)
            break;
        filled += static_cast<size_t>(got);
    }
    if (filled < length) {
        std::random_device device;
        for (; filled < length; ++filled)
            bytes[filled] = static_cast<uint8_t>(device());
    }
}

// Overwrites the raw bytes of T, so T must be a type for which any bit pattern is a valid value,
// such as the unsigned integers used here.
template <typename T>
T Random()
{
    T value{};
    RandomBytes(&value, sizeof value);
    return value;
}

// Dividing by 2^32 keeps the result in [0, 1): the largest draw, 4294967295, still gives less than
// 1.
double RandomUnit()
{
    return static_cast<double>(Random<uint32_t>()) / 4294967296.0;
}

// NTP format: seconds since 1900 in the upper 32 bits, the binary fraction of a second in the
// lower. Half a second is 500000 microseconds, and (500000 << 32) / 1000000 is 0x80000000. The
// shift cannot overflow, as 999999 needs just 20 bits. This takes the wall clock, unlike NowMs,
// because the sender report carries absolute time.
uint64_t NtpNow()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    const uint64_t seconds = static_cast<uint64_t>(micros / 1000000) + kNtpUnixOffset;
    const uint64_t fraction = (static_cast<uint64_t>(micros % 1000000) << 32) / 1000000;
    return (seconds << 32) | fraction;
}

}  // namespace

RtpSession::RtpSession() = default;

// A subclass part is already gone when this runs. A subclass whose OnNewSource uses its own
// members must therefore call Destroy in its own destructor, so that the poll thread has ended
// before they go.
RtpSession::~RtpSession()
{
    Destroy();
}

// The steady clock does not jump when the wall clock is set, which the report timer and the source
// timeouts rely on. Arrival times must come from the same clock, since they are subtracted from
// these values.
int64_t RtpSession::NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int RtpSession::Create(const RtpSessionParams& params, uint16_t portBase, bool ownThread)
{
    if (m_created)
        return -1;
    // The sockets come first: when they cannot be opened, nothing else in the session has changed
    // and m_created is still false.
    if (m_transmitter.Create(portBase) != 0)
        return -1;
    m_params = params;
    // Rounded, because the reciprocal of a unit such as 1/44100 need not come out as a whole
    // number in floating point. A unit that is not positive, or so long that the rate rounds to 0,
    // falls back to 8000.
    m_clockRate = params.ownTimestampUnit > 0.0 ? static_cast<uint32_t>(std::lround(1.0 / params.ownTimestampUnit)) : 8000;
    if (m_clockRate == 0)
        m_clockRate = 8000;
    // RFC 3550 5.1 and 8.1: random SSRC, sequence number and timestamp.
    m_ssrc = Random<uint32_t>();
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        m_sequence = Random<uint16_t>();
        m_timestamp = Random<uint32_t>();
        m_packetsSent = 0;
        m_octetsSent = 0;
        m_haveSent = false;
    }
    std::array<uint8_t, kCnameRandomBytes> cname;
    RandomBytes(cname.data(), cname.size());
    static const char kHex[] = "0123456789abcdef";
    m_cname.clear();
    for (uint8_t b : cname) {
        // Two hex digits per byte, high half first: 0xA7 becomes "a7", and 12 bytes give the 24
        // characters that kInitialRtcpSize counts on.
        m_cname += kHex[b >> 4];
        m_cname += kHex[b & 0x0F];
    }
    {
        std::lock_guard<std::mutex> lock(m_sourcesMutex);
        m_sources.clear();
    }
    const int64_t now = NowMs();
    m_averageRtcpSize = kInitialRtcpSize;
    m_initial = true;
    m_lastRtcpMs = now;
    // Needs the average size set and the source table emptied above. With the default bandwidth
    // and no sources, 72 bytes at 375 bytes per second is 192 ms, so the halved minimum of 2500 ms
    // applies; randomised, the first report falls about 1026 to 3078 ms from now.
    m_lastIntervalMs = ComputeInterval(true, true);
    m_nextRtcpMs = now + static_cast<int64_t>(m_lastIntervalMs);
    m_created = true;
    m_ownThread = ownThread;
    if (ownThread) {
        // Set before the thread starts: Run tests it first and would return at once if it were
        // still false.
        m_running = true;
        m_thread = std::thread(&RtpSession::Run, this);
    }
    return 0;
}

// The flag is cleared before the wait is broken, so that the woken thread sees it and leaves Run;
// in the other order it could go back to sleep and hold up the join until the next report is due.
// Without a joinable thread this does nothing, so repeated calls are harmless.
void RtpSession::StopThread()
{
    if (m_thread.joinable()) {
        m_running = false;
        m_transmitter.AbortWait();
        m_thread.join();
    }
}

void RtpSession::BYEDestroy(int /*waitMs*/, const std::string& reason)
{
    if (!m_created)
        return;
    // The poll thread must have ended before the BYE is built, because SendCompound uses the RTCP
    // timing state without taking m_receiveMutex. The sockets must still be open, so Destroy comes
    // last.
    StopThread();
    SendCompound(true, reason);
    Destroy();
}

void RtpSession::Destroy()
{
    StopThread();
    if (!m_created)
        return;
    m_transmitter.Destroy();
    std::lock_guard<std::mutex> lock(m_sourcesMutex);
    // Packets that were validated but not yet taken are dropped here with their sources.
    m_sources.clear();
    m_created = false;
}

int RtpSession::AddDestination(const RtpAddress& address)
{
    if (!m_created)
        return -1;
    m_transmitter.AddDestination(address);
    return 0;
}

void RtpSession::SetDefaultPayloadType(uint8_t payloadType)
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_defaultPayloadType = payloadType;
}

void RtpSession::SetDefaultMark(bool marker)
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_defaultMark = marker;
}

void RtpSession::SetDefaultTimestampIncrement(uint32_t increment)
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_defaultIncrement = increment;
}

int RtpSession::SendPacket(const void* payload, size_t length)
{
    if (!CanSend(payload, length))
        return -1;
    // Locked before the defaults are read, so a setter on another thread changes them either
    // before this packet or after it.
    std::lock_guard<std::mutex> lock(m_sendMutex);
    return SendLocked(payload, length, m_defaultPayloadType, m_defaultMark, m_defaultIncrement);
}

int RtpSession::SendPacket(const void* payload, size_t length, uint8_t payloadType, bool marker,
                           uint32_t timestampIncrement)
{
    if (!CanSend(payload, length))
        return -1;
    std::lock_guard<std::mutex> lock(m_sendMutex);
    return SendLocked(payload, length, payloadType, marker, timestampIncrement);
}

// A null payload is accepted when the length is 0, which sends a bare header. The upper limit
// leaves kHeaderSize bytes free in the fixed buffer that SendLocked copies into.
bool RtpSession::CanSend(const void* payload, size_t length) const
{
    return m_created && (length == 0 || payload) && length <= RtpTransmitter::kMaxPacketSize - RtpPacket::kHeaderSize;
}

int RtpSession::SendLocked(const void* payload, size_t length, uint8_t payloadType, bool marker,
                           uint32_t timestampIncrement)
{
    std::array<uint8_t, RtpTransmitter::kMaxPacketSize> packet;
    const size_t header =
        RtpPacket::WriteHeader(packet.data(), packet.size(), marker, payloadType, m_sequence, m_timestamp, m_ssrc);
    // Without a header nothing is sent, and the sequence number and timestamp stay as they were.
    if (header == 0)
        return -1;
    if (length > 0)
        std::memcpy(packet.data() + header, payload, length);
    const int result = m_transmitter.SendRtp(packet.data(), header + length);
    // A packet that could not leave still used its sequence number and
    // time: the receiver sees a loss, not a shift of the time line.
    m_lastSentTimestamp = m_timestamp;
    // Kept together with m_lastSentTimestamp: BuildCompound extrapolates from this pair to the RTP
    // time of a sender report.
    m_lastSendMs = NowMs();
    // Wraps from 65535 to 0 by its 16-bit type, as RTP expects.
    ++m_sequence;
    m_timestamp += timestampIncrement;
    if (result == 0) {
        ++m_packetsSent;
        // Counts payload bytes without the RTP header, as the sender report's octet count is
        // defined; it wraps at 2^32.
        m_octetsSent += static_cast<uint32_t>(length);
        m_haveSent = true;
    }
    return result;
}

// Moves the time line without sending. The sequence number stays, so the receiver sees a pause
// before the next packet and not a loss.
int RtpSession::IncrementTimestamp(uint32_t increment)
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_timestamp += increment;
    return 0;
}

int RtpSession::IncrementTimestampDefault()
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_timestamp += m_defaultIncrement;
    return 0;
}

uint32_t RtpSession::GetPacketsSent()
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    return m_packetsSent;
}

size_t RtpSession::GetSourceCount()
{
    std::lock_guard<std::mutex> lock(m_sourcesMutex);
    return m_sources.size();
}

double RtpSession::GetJitter(uint32_t ssrc)
{
    std::lock_guard<std::mutex> lock(m_sourcesMutex);
    const auto found = m_sources.find(ssrc);
    return found == m_sources.end() ? -1.0 : found->second.jitter;
}

size_t RtpSession::TakePackets(std::vector<RtpReceivedPacket>& out)
{
    std::lock_guard<std::mutex> lock(m_sourcesMutex);
    return TakeLocked(out);
}

size_t RtpSession::RefillPackets(std::vector<RtpReceivedPacket>& packets)
{
    std::lock_guard<std::mutex> lock(m_sourcesMutex);
    for (RtpReceivedPacket& packet : packets) {
        // Once the spare slots are full, the remaining buffers are freed by the clear below.
        if (m_spareCount == m_sparePayloads.size())
            break;
        // A payload without capacity owns no memory worth keeping and would just use up a slot.
        if (packet.payload.capacity() > 0)
            m_sparePayloads[m_spareCount++] = std::move(packet.payload);
    }
    packets.clear();
    return TakeLocked(packets);
}

size_t RtpSession::TakeLocked(std::vector<RtpReceivedPacket>& out)
{
    size_t taken = 0;
    // Sources come in ascending SSRC order, so packets of different sources are not merged by
    // arrival time.
    for (auto& [ssrc, source] : m_sources) {
        for (RtpReceivedPacket& packet : source.packets)
            out.push_back(std::move(packet));
        // Moving the packets out leaves the elements in place, so the size is still the number
        // handed over.
        taken += source.packets.size();
        source.packets.clear();
    }
    return taken;
}

// Ignored once the session is created, because OnRtp reads the listener without a lock that guards
// this assignment. The listener runs with m_sourcesMutex held, so it must not call TakePackets or
// RefillPackets itself; it should wake the thread that does.
void RtpSession::SetPacketListener(std::function<void()> listener)
{
    if (!m_created)
        m_packetListener = std::move(listener);
}

// An override runs with m_receiveMutex held. It may use calls that take m_sendMutex or
// m_sourcesMutex, but Service and TakeRtpDatagrams would lock the same mutex again, and destroying
// the session here would make the poll thread join itself.
void RtpSession::OnNewSource(const RtpSourceInfo& /*source*/)
{
}

void RtpSession::Run()
{
    // Asleep until a datagram comes or the next report is due; a stop wakes
    // the wait through the transmitter.
    while (m_running)
        Service(std::numeric_limits<int>::max());
}

int RtpSession::Service(int maxWaitMs, bool wakeOnDatagrams)
{
    return ServiceWith(maxWaitMs, wakeOnDatagrams ? RtpTransmitter::WaitFor::Datagrams : RtpTransmitter::WaitFor::Nothing);
}

int RtpSession::ServiceReports(int maxWaitMs)
{
    return ServiceWith(maxWaitMs, RtpTransmitter::WaitFor::Reports);
}

int RtpSession::ServiceWith(int maxWaitMs, RtpTransmitter::WaitFor wakeOn)
{
    int64_t nextReport = 0;
    {
        std::lock_guard<std::mutex> lock(m_receiveMutex);
        // Copied out so that the wait below holds no lock, which lets TakeRtpDatagrams work on
        // another thread meanwhile.
        nextReport = m_nextRtcpMs;
    }
    int64_t now = NowMs();
    // An overdue report or a negative limit gives a wait of 0. With the report due in 1200 ms and
    // a limit of 20, the wait is 20 ms.
    const int64_t wait = std::clamp<int64_t>(nextReport - now, 0, std::max(maxWaitMs, 0));
    const int sockets = m_transmitter.Wait(static_cast<int>(wait), wakeOn);
    std::lock_guard<std::mutex> lock(m_receiveMutex);
    const int taken = m_transmitter.Read(sockets, Receiver());
    // A stopping poll thread sends no more reports: the BYE comes next.
    if (m_ownThread && !m_running)
        return taken;
    // Read again, as the wait and the reading took time and the report may have become due.
    now = NowMs();
    if (now >= m_nextRtcpMs) {
        OnRtcpTimer(now);
        TimeOutSources(now);
    }
    return taken;
}

int RtpSession::TakeRtpDatagrams()
{
    std::lock_guard<std::mutex> lock(m_receiveMutex);
    return m_transmitter.Read(RtpTransmitter::kRtpSocket, Receiver());
}

// The callback captures this session, so it must not be kept beyond it. Both users pass it to Read
// while holding m_receiveMutex, which the handlers need.
RtpTransmitter::Receiver RtpSession::Receiver()
{
    return [this](bool rtcp, uint8_t* data, size_t size, const RtpAddress& from, int64_t arrivalMs) {
        OnDatagram(rtcp, data, size, from, arrivalMs);
    };
}

void RtpSession::OnDatagram(bool rtcp, uint8_t* data, size_t size, const RtpAddress& from, int64_t arrivalMs)
{
    if (rtcp) {
        OnRtcp(data, size, arrivalMs);
    } else {
        OnRtp(data, size, from, arrivalMs);
        // After the packet is in the source table: a waiter sees it there.
        ++m_rtpReceived;
    }
}

// Restarts the loss statistics at this sequence number. Probation, jitter and the queues are left
// alone.
void RtpSession::InitSequence(Source& source, uint16_t seq)
{
    source.baseSeq = seq;
    source.maxSeq = seq;
    source.badSeq = kRtpSeqMod + 1;  // so seq == badSeq is false
    source.cycles = 0;
    source.received = 0;
    source.receivedPrior = 0;
    source.expectedPrior = 0;
}

// Says whether a packet counts, and updates the loss state. For a new source starting at 1000,
// OnRtp sets maxSeq to 999 and probation to 2: packet 1000 lowers probation to 1 and is refused,
// packet 1001 lowers it to 0, restarts the counting at 1001 and is accepted.
bool RtpSession::UpdateSequence(Source& source, uint16_t seq)
{
    // The 16-bit difference looks past the wrap: from 65534 to 2 is a step of 4.
    const uint16_t delta = static_cast<uint16_t>(seq - source.maxSeq);
    if (source.probation > 0) {
        // Packets must arrive in sequence until the source is declared valid.
        if (seq == static_cast<uint16_t>(source.maxSeq + 1)) {
            --source.probation;
            source.maxSeq = seq;
            if (source.probation == 0) {
                InitSequence(source, seq);
                ++source.received;
                return true;
            }
        } else {
            // The packet that broke the run counts as the first of a new one, hence one less than
            // the full number.
            source.probation = kMinSequential - 1;
            source.maxSeq = seq;
        }
        return false;
    }
    if (delta < kMaxDropout) {
        // In order, with a permissible gap.
        if (seq < source.maxSeq)
            source.cycles += kRtpSeqMod;
        // Must follow the wrap test above, which compares with the old maximum.
        source.maxSeq = seq;
    } else if (delta <= kRtpSeqMod - kMaxMisorder) {
        // A very large jump: accept it only when the next packet follows it (the sender restarted).
        if (seq == source.badSeq) {
            InitSequence(source, seq);
        } else {
            // After 500, packet 40000 is refused and 40001 is remembered; if 40001 comes next,
            // counting restarts there. The mask turns 65536 into 0.
            source.badSeq = (seq + 1u) & (kRtpSeqMod - 1);
            return false;
        }
    }
    // Otherwise a duplicate or reordered packet: counted, delivered.
    ++source.received;
    return true;
}

void RtpSession::OnRtp(const uint8_t* data, size_t size, const RtpAddress& from, int64_t nowMs)
{
    RtpPacket parsed;
    if (!RtpPacket::Parse(data, size, parsed))
        return;
    // Our own SSRC coming back is a loop or a collision (RFC 3550 8.2): never ours to play.
    if (parsed.ssrc == m_ssrc)
        return;

    RtpReceivedPacket packet;
    packet.ssrc = parsed.ssrc;
    packet.sequence = parsed.sequence;
    packet.timestamp = parsed.timestamp;
    packet.payloadType = parsed.payloadType;
    packet.marker = parsed.marker;
    packet.arrivalMs = nowMs;
    packet.from = from;

    std::unique_lock<std::mutex> lock(m_sourcesMutex);
    const auto found = m_sources.find(parsed.ssrc);
    // A source known so far just from RTCP is in the table without an RTP address, so its first
    // data packet still counts as new. An unknown source meeting a full table is not announced.
    const bool isNew = found == m_sources.end() ? m_sources.size() < kMaxSources : !found->second.hasRtpAddress;
    if (isNew) {
        // Before the packet is stored, so that the owner can change what is
        // accepted; without the lock, which the owner's calls take.
        lock.unlock();
        RtpSourceInfo info;
        info.ssrc = parsed.ssrc;
        info.rtpAddress = from;
        info.arrivalMs = nowMs;
        OnNewSource(info);
        lock.lock();
    }

    // Looked up afresh, because the lock may have been released above and the earlier iterator may
    // be stale. This has to come before the indexing below, which would insert the source.
    if (m_sources.size() >= kMaxSources && m_sources.find(parsed.ssrc) == m_sources.end())
        return;
    if (m_spareCount > 0)
        packet.payload = std::move(m_sparePayloads[--m_spareCount]);
    // Copies the payload, reusing the spare buffer's memory when it is large enough.
    packet.payload.assign(parsed.payload, parsed.payload + parsed.payloadLength);
    Source& source = m_sources[parsed.ssrc];
    if (!source.hasRtpAddress) {
        source.ssrc = parsed.ssrc;
        source.hasRtpAddress = true;
        source.rtpAddress = from;
        InitSequence(source, parsed.sequence);
        // One before the first packet, so that this packet passes the in-sequence test; the cast
        // turns 0 - 1 into 65535.
        source.maxSeq = static_cast<uint16_t>(parsed.sequence - 1);
        source.probation = kMinSequential;
    }
    source.lastHeardMs = nowMs;
    const bool wasValid = source.validated;
    if (!UpdateSequence(source, parsed.sequence)) {
        // UpdateSequence also refuses a large jump from a valid source; probation is 0 then and
        // the packet is dropped. During probation it is held: if 10 is held and 20 arrives, 10 is
        // discarded, and when 21 follows, both 20 and 21 are delivered.
        if (source.probation > 0) {
            // Kept until the source proves valid; a break in the sequence starts over.
            if (source.probation == kMinSequential - 1 && !source.probationQueue.empty() &&
                static_cast<uint16_t>(source.probationQueue.back().sequence + 1) != parsed.sequence)
                source.probationQueue.clear();
            source.probationQueue.push_back(std::move(packet));
            while (source.probationQueue.size() > static_cast<size_t>(kMinSequential))
                source.probationQueue.pop_front();
        }
        return;
    }
    if (!wasValid) {
        source.validated = true;
        // The held packets go in before the current one, which keeps arrival order. They are not
        // part of the jitter or loss figures.
        for (auto& held : source.probationQueue)
            source.packets.push_back(std::move(held));
        source.probationQueue.clear();
    }
    source.heardSinceReport = true;
    source.lastRtpMs = nowMs;
    source.rtpAddress = from;

    // RFC 3550 A.8: arrival and RTP time in timestamp units.
    const int64_t arrival = nowMs * static_cast<int64_t>(m_clockRate) / 1000;
    // The unknown offset between the two clocks cancels when two transits are subtracted. At 8000
    // Hz, packets 160 units apart that arrive 25 ms (200 units) apart differ by 40, which moves a
    // jitter of 0 to 40 / 16 = 2.5.
    const int64_t transit = arrival - static_cast<int64_t>(parsed.timestamp);
    if (source.hasTransit) {
        int64_t d = transit - source.transit;
        // The 32-bit timestamp wrapped between the two packets.
        d = static_cast<int32_t>(static_cast<uint32_t>(d));
        if (d < 0)
            d = -d;
        source.jitter += (static_cast<double>(d) - source.jitter) / 16.0;
    }
    source.transit = transit;
    source.hasTransit = true;

    source.packets.push_back(std::move(packet));
    if (source.packets.size() > kMaxQueuedPackets)
        source.packets.erase(source.packets.begin(),
                             source.packets.end() - static_cast<std::ptrdiff_t>(kMaxQueuedPackets));
    // The listener takes only a lock of its own, which it never holds while taking packets.
    if (m_packetListener)
        m_packetListener();
}

void RtpSession::OnRtcp(const uint8_t* data, size_t size, int64_t nowMs)
{
    RtcpCompound compound;
    if (!RtcpCompound::Parse(data, size, compound))
        return;
    ++m_rtcpReceived;
    // Moving average over compounds received and sent, the new one weighing a sixteenth: from 72,
    // a 100-byte compound gives 128 / 16 + 67.5 = 75.5.
    m_averageRtcpSize = (static_cast<double>(size) + kUdpIpOverhead) / 16.0 + m_averageRtcpSize * 15.0 / 16.0;
    std::lock_guard<std::mutex> lock(m_sourcesMutex);
    for (const RtcpReport& report : compound.reports) {
        if (report.ssrc == m_ssrc)
            continue;
        if (m_sources.size() >= kMaxSources && m_sources.find(report.ssrc) == m_sources.end())
            continue;
        // May create an entry from RTCP alone. It counts as a member in ComputeInterval, but not
        // as a sender, and gets no report block until its data packets validate it.
        Source& source = m_sources[report.ssrc];
        source.ssrc = report.ssrc;
        source.lastHeardMs = nowMs;
        if (report.isSenderReport) {
            source.lastSr = static_cast<uint32_t>(report.senderInfo.ntpTimestamp >> 16);
            source.lastSrMs = nowMs;
            source.hasSr = true;
        }
    }
    // After the reports, so that a source first seen in this compound is found here; names of
    // unknown sources are ignored.
    for (const RtcpSdesItem& item : compound.items) {
        auto found = m_sources.find(item.ssrc);
        if (found != m_sources.end() && item.type == kSdesCname)
            found->second.cname = item.text;
    }
    // Last, so that a report in the same compound does not bring the source back. Its untaken
    // packets go with it, and a later data packet under the same SSRC is announced as new again.
    for (uint32_t ssrc : compound.byeSources) {
        if (ssrc != m_ssrc)
            m_sources.erase(ssrc);
    }
}

// Takes m_sendMutex and m_sourcesMutex one after the other, so the caller must hold neither.
double RtpSession::ComputeInterval(bool initial, bool randomise)
{
    // Starts at 1 because the session counts itself.
    size_t members = 1;
    size_t senders = 0;
    bool weSent;
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        weSent = m_haveSent && NowMs() - m_lastSendMs < static_cast<int64_t>(2 * std::max(m_lastIntervalMs, kRtcpMinTimeMs));
    }
    {
        const int64_t now = NowMs();
        std::lock_guard<std::mutex> lock(m_sourcesMutex);
        for (const auto& [ssrc, source] : m_sources) {
            ++members;
            if (source.validated && now - source.lastRtpMs < static_cast<int64_t>(2 * std::max(m_lastIntervalMs, kRtcpMinTimeMs)))
                ++senders;
        }
    }
    if (weSent)
        ++senders;
    const double minimum = initial ? kRtcpMinTimeMs / 2 : kRtcpMinTimeMs;
    double bandwidth = m_params.sessionBandwidth * kRtcpBandwidthFraction;
    double n = static_cast<double>(members);
    // With one peer and both sides sending, 2 senders exceed a quarter of 2 members, so the
    // bandwidth is not split: 72 * 2 / 500 is 288 ms, and the 5000 ms minimum applies.
    if (static_cast<double>(senders) <= static_cast<double>(members) * kRtcpSenderBandwidthFraction) {
        if (weSent) {
            bandwidth *= kRtcpSenderBandwidthFraction;
            n = static_cast<double>(senders);
        } else {
            bandwidth *= 1.0 - kRtcpSenderBandwidthFraction;
            n -= static_cast<double>(senders);
        }
    }
    double interval = bandwidth > 0.0 ? m_averageRtcpSize * n / bandwidth * 1000.0 : minimum;
    interval = std::max(interval, minimum);
    // The factor runs from about 0.41 to 1.23, so 5000 ms becomes roughly 2052 to 6156 ms.
    if (randomise)
        interval = interval * (RandomUnit() + 0.5) / kCompensation;
    return interval;
}

void RtpSession::OnRtcpTimer(int64_t nowMs)
{
    // Timer reconsideration (RFC 3550 6.3.6).
    const double interval = ComputeInterval(m_initial, true);
    // A fresh interval is drawn when the timer fires and the report leaves if that has passed as
    // well. If the last report was at 0, the new interval is 6000 and it is now 4000, the timer
    // moves to 6000.
    if (static_cast<double>(m_lastRtcpMs) + interval <= static_cast<double>(nowMs)) {
        SendCompound(false, std::string());
        m_lastRtcpMs = nowMs;
        m_initial = false;
        m_lastIntervalMs = ComputeInterval(false, true);
        m_nextRtcpMs = nowMs + static_cast<int64_t>(m_lastIntervalMs);
    } else {
        m_nextRtcpMs = m_lastRtcpMs + static_cast<int64_t>(interval);
        // Dropping the fraction can land on the present: an interval of 4000.7 at time 4000 gives
        // 4000 again. One millisecond more keeps the timer in the future.
        if (m_nextRtcpMs <= nowMs)
            m_nextRtcpMs = nowMs + 1;
    }
}

void RtpSession::TimeOutSources(int64_t nowMs)
{
    // Not randomised, so the limit is steady: 25 seconds at the minimum interval. Computed before
    // the lock, which ComputeInterval takes itself.
    const double limit = kSourceTimeoutIntervals * ComputeInterval(false, false);
    std::lock_guard<std::mutex> lock(m_sourcesMutex);
    for (auto it = m_sources.begin(); it != m_sources.end();) {
        if (static_cast<double>(nowMs - it->second.lastHeardMs) > limit)
            it = m_sources.erase(it);
        else
            ++it;
    }
}

size_t RtpSession::BuildCompound(uint8_t* buffer, size_t capacity, bool bye, const std::string& reason, int64_t nowMs)
{
    RtcpWriter writer(buffer, capacity);
    std::vector<RtcpReportBlock> blocks;
    {
        std::lock_guard<std::mutex> lock(m_sourcesMutex);
        for (auto& [ssrc, source] : m_sources) {
            // A report's block count is a 5-bit field, hence 31. A source left out for lack of
            // room keeps its flag and can be reported later.
            if (!source.validated || !source.heardSinceReport || blocks.size() >= 31)
                continue;
            source.heardSinceReport = false;
            // RFC 3550 A.3.
            const uint32_t extendedMax = source.cycles + source.maxSeq;
            // With baseSeq 1001, one wrap and maxSeq 10, the extended maximum is 65546 and 64546
            // packets were expected.
            const uint32_t expected = extendedMax - source.baseSeq + 1;
            const int64_t lost = static_cast<int64_t>(expected) - static_cast<int64_t>(source.received);
            const uint32_t expectedInterval = expected - source.expectedPrior;
            source.expectedPrior = expected;
            const uint32_t receivedInterval = source.received - source.receivedPrior;
            source.receivedPrior = source.received;
            // Signed, because duplicates can make more packets arrive than were expected; that is
            // reported as no loss.
            const int64_t lostInterval = static_cast<int64_t>(expectedInterval) - receivedInterval;
            RtcpReportBlock block;
            block.ssrc = ssrc;
            // Loss since the last report in 256ths: 1 lost of 10 gives 256 / 10 = 25. The cap
            // keeps a full 256 from wrapping to 0 in the byte.
            block.fractionLost = (expectedInterval == 0 || lostInterval <= 0)
                                     ? 0
                                     : static_cast<uint8_t>(std::min<int64_t>((lostInterval << 8) / expectedInterval, 255));
            // The field on the wire is a signed 24-bit number.
            block.cumulativeLost = static_cast<int32_t>(std::clamp<int64_t>(lost, -0x800000, 0x7FFFFF));
            block.extendedHighestSequence = extendedMax;
            block.jitter = static_cast<uint32_t>(source.jitter);
            if (source.hasSr) {
                block.lastSenderReport = source.lastSr;
                // In units of 1/65536 second: 1500 ms becomes 98304.
                block.delaySinceLastSenderReport = static_cast<uint32_t>((nowMs - source.lastSrMs) * 65536 / 1000);
            }
            blocks.push_back(block);
        }
    }
    bool sender;
    RtcpSenderInfo info;
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        sender = m_haveSent && nowMs - m_lastSendMs < static_cast<int64_t>(2 * std::max(m_lastIntervalMs, kRtcpMinTimeMs));
        if (sender) {
            info.ntpTimestamp = NtpNow();
            // The RTP time of this instant, from the last packet sent and the time since.
            info.rtpTimestamp = m_lastSentTimestamp +
                                static_cast<uint32_t>((nowMs - m_lastSendMs) * static_cast<int64_t>(m_clockRate) / 1000);
            info.packetCount = m_packetsSent;
            info.octetCount = m_octetsSent;
        }
    }
    // A null sender info makes this a receiver report. The report has to lead the compound,
    // followed by the CNAME and, when leaving, the BYE.
    if (!writer.AddReport(m_ssrc, sender ? &info : nullptr, blocks.data(), blocks.size()))
        return 0;
    if (!writer.AddCname(m_ssrc, m_cname))
        return 0;
    if (bye && !writer.AddBye(m_ssrc, reason))
        return 0;
    return writer.Size();
}

// Runs on the report timer under m_receiveMutex, or from BYEDestroy after the poll thread has
// ended. A compound that could not be built or sent leaves the counter and the average size
// unchanged.
void RtpSession::SendCompound(bool bye, const std::string& reason)
{
    alignas(8) std::array<uint8_t, kMaxCompound> buffer;
    const size_t size = BuildCompound(buffer.data(), buffer.size(), bye, reason, NowMs());
    if (size == 0)
        return;
    if (m_transmitter.SendRtcp(buffer.data(), size) == 0) {
        ++m_rtcpSent;
        m_averageRtcpSize = (static_cast<double>(size) + kUdpIpOverhead) / 16.0 + m_averageRtcpSize * 15.0 / 16.0;
    }
}

}  // namespace VlmMedia
