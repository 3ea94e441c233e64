// The audio of one SIP call over RTP or SRTP.
#include "rtp/rtp_media_stream_source.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "audio/audio_device_driver.h"
#include "audio/clock_followers.h"
#include "codecs/audio_codec.h"
#include "codecs/audio_codecs.h"
#include "core/log.h"
#include "dsp/jitter_buffer.h"
#include "rtp/rtp_media_frame.h"

namespace VlmMedia {

namespace {

// The end packets of a telephone event go out this often: a lost one must
// not leave the peer's tone running (RFC 4733 section 2.5.1.4).
constexpr int kEventEndRepeats = 3;
// Second byte of a telephone-event payload: E bit, reserved bit 0, volume 10 (-10 dBm0).
constexpr uint8_t kEventVolume = 10;
constexpr uint8_t kEventEndBit = 0x80;
// A muted capture is replaced by silence in pieces of at most this many bytes.
constexpr uint32_t kSilencePiece = 2048;
// The record taps take at most this much per step.
constexpr long kRecordStepBytes = 4096;
// A started stream with nothing due (receiving only, nothing heard yet)
// still looks at its state this often; a packet wakes it at once anyway.
constexpr uint64_t kLongestWaitMs = 1000;

uint64_t SteadyMs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

uint64_t ArrivalOf(const RtpReceivedPacket& packet)
{
    return static_cast<uint64_t>(std::max<int64_t>(packet.arrivalMs, 0));
}

bool Receives(uint32_t direction)
{
    return direction == 0 || direction == 2;
}

bool Sends(uint32_t direction)
{
    return direction == 1 || direction == 2;
}

}  // namespace

RtpMediaStreamSource::RtpMediaStreamSource(uint32_t direction, AudioCodec* codec, uint16_t clockRate,
                                           uint16_t localPort, uint8_t payloadType, uint8_t telephoneEventPayloadType,
                                           uint32_t remoteAddress, uint16_t remotePort, bool srtpOn,
                                           int srtpTagLength, const uint8_t* localKey, const uint8_t* remoteKey,
                                           int rtpDscp, int rtcpDscp)
    : MediaStreamSource(direction, clockRate, 2),
      m_remote{remoteAddress, remotePort},
      m_localPort(localPort),
      m_payloadType(payloadType),
      m_eventPayloadType(telephoneEventPayloadType),
      m_clockRate(clockRate),
      m_codec(codec),
      m_skew(clockRate ? clockRate : 8000),
      m_driftCompensation(AudioDeviceDriver::IsSkewCompensationEnabled()),
      m_srtpOn(srtpOn),
      m_srtpTagLength(srtpTagLength),
      m_haveKeys(localKey != nullptr && remoteKey != nullptr),
      m_rtpDscp(rtpDscp),
      m_rtcpDscp(rtcpDscp),
      m_soundClock(&AudioDeviceDriver::VirtualClockFollowers())
{
    if (m_haveKeys) {
        std::memcpy(m_localKey.data(), localKey, kKeyLength);
        std::memcpy(m_remoteKey.data(), remoteKey, kKeyLength);
    }
}

RtpMediaStreamSource::~RtpMediaStreamSource()
{
    Stop();
    Close();
    // The keys should not outlive the call in freed memory.
    std::fill(m_localKey.begin(), m_localKey.end(), uint8_t{0});
    std::fill(m_remoteKey.begin(), m_remoteKey.end(), uint8_t{0});
}

uint64_t RtpMediaStreamSource::Now() const
{
    return m_manualClock ? m_manualClock() : SteadyMs();
}

void RtpMediaStreamSource::SetManualClock(std::function<uint64_t()> clock)
{
    if (!m_running)
        m_manualClock = std::move(clock);
}

uint16_t RtpMediaStreamSource::FrameMs() const
{
    const int id = m_codec ? m_codec->GetCodecId() : -1;
    if (id >= 0 && id < kAudioCodecCount && AudioCodecs[id].FrameMs > 0)
        return AudioCodecs[id].FrameMs;
    // A codec without a packet length in the table: what one frame lasts.
    const int samples = m_codec ? m_codec->GetSamplesPerFrame() : 0;
    const int ms = m_clockRate ? samples * 1000 / m_clockRate : 0;
    return static_cast<uint16_t>(std::clamp(ms, 1, 1000));
}

int RtpMediaStreamSource::Open()
{
    if (m_opened)
        return -2;
    const int samplesPerFrame = m_codec ? m_codec->GetSamplesPerFrame() : 0;
    // A frame must fit the rings, or the capture ring never holds one.
    if (samplesPerFrame <= 0 || samplesPerFrame * 2 > kRingBytes || m_clockRate < 1000) {
        KQ_ERR("Open: no usable codec for the RTP stream");
        return -2;
    }
    m_frameBytes = static_cast<uint16_t>(samplesPerFrame * 2);
    if (Receives(m_direction)) {
        m_playoutRing = std::make_unique<SampleRingBuffer>(kRingBytes);
        m_jitterBuffer = std::make_unique<JitterBuffer>(kJitterMinimum, kJitterMaximum, kJitterStarting,
                                                        kJitterTolerance);
        if (!m_playoutRing->IsValid()) {
            ReleaseBuffers();
            return -2;
        }
    }
    if (Sends(m_direction)) {
        m_captureRing = std::make_unique<SampleRingBuffer>(kRingBytes);
        if (!m_captureRing->IsValid()) {
            ReleaseBuffers();
            return -2;
        }
    }

    m_sessionParams.ownTimestampUnit = 1.0 / m_clockRate;
    m_session.SetJitterBuffer(m_jitterBuffer.get());
    // On a manual clock nothing of ours waits for datagrams: the session polls for itself.
    if (m_session.Create(m_sessionParams, m_localPort, m_manualClock != nullptr) != 0) {
        // A stream that could never carry audio is a failure, not a silent call.
        KQ_ERR("Open: cannot open the RTP ports " << m_localPort << " and " << m_localPort + 1);
        m_session.SetJitterBuffer(nullptr);
        ReleaseBuffers();
        return -2;
    }
    RtpTransmitter& transmitter = m_session.GetTransmitter();
    if (m_srtpOn) {
        // Without keys the set-up fails and the transmitter carries nothing, never clear audio.
        transmitter.SetupSrtp(m_session.GetLocalSsrc(), m_haveKeys ? m_remoteKey.data() : nullptr,
                              m_haveKeys ? m_localKey.data() : nullptr, kKeyLength, m_srtpTagLength);
    }
    if (m_rtpDscp >= 0)
        transmitter.SetRtpTos(m_rtpDscp * 4);
    if (m_rtcpDscp >= 0)
        transmitter.SetRtcpTos(m_rtcpDscp * 4);

    m_session.AddDestination(m_remote);
    m_session.SetDefaultPayloadType(m_payloadType);
    m_session.SetDefaultMark(false);
    m_session.SetDefaultTimestampIncrement(static_cast<uint32_t>(m_clockRate / 1000) * FrameMs());
    m_session.SetRemote(m_remote);

    m_pcm.assign(static_cast<size_t>(std::max(kDecodeSamples, samplesPerFrame)), 0);
    m_capture.assign(static_cast<size_t>(samplesPerFrame), 0);
    m_encoded.assign(static_cast<size_t>(std::max(m_codec->SamplesToBytes(samplesPerFrame), 1)), 0);
    m_skew.Reset(m_clockRate);
    m_opened = true;
    if (!m_manualClock) {
        m_threadStop = false;
        m_thread = std::thread(&RtpMediaStreamSource::ThreadMain, this);
    }
    return 0;
}

void RtpMediaStreamSource::ReleaseBuffers()
{
    m_playoutRing.reset();
    if (m_jitterBuffer) {
        m_framePool.DrainJitterBuffer(*m_jitterBuffer);
        m_jitterBuffer.reset();
    }
    m_captureRing.reset();
    std::lock_guard<std::recursive_mutex> lock(m_streamLock);
    // Without its rings the recorder cannot be fed; a new stream gets it again from the call.
    DropRecordRings();
    m_recorder = nullptr;
    m_recording = false;
    m_recordingMode = kRecordNone;
    m_recordDeadline = UINT64_MAX;
}

int RtpMediaStreamSource::Close()
{
    if (!m_opened)
        return -2;
    if (IsStarted() || m_running)
        Stop();
    StopThread();
    m_session.SetJitterBuffer(nullptr);
    m_session.BYEDestroy(0, std::string());
    ReleaseBuffers();
    m_opened = false;
    return 0;
}

int RtpMediaStreamSource::Start()
{
    if (m_opened && !m_running) {
        {
            std::lock_guard<std::mutex> lock(m_mediaMutex);
            const uint64_t now = Now();
            const uint64_t first = now + FrameMs();
            m_sendDeadline = first;
            m_receiveDeadline = first;
            m_sendClock = first;
            m_playoutDeadline = first;
            m_eventSender = EventSender{};
            m_tickSends = false;
            m_firstReadPending = true;
            m_running = true;
        }
        Wake();
    }
    return MediaStreamSource::Start();
}

int RtpMediaStreamSource::Stop()
{
    if (m_opened && m_running) {
        {
            // A pass that runs ends first; none starts after.
            std::lock_guard<std::mutex> lock(m_mediaMutex);
            m_running = false;
            // The frames go back to the pool the passes use.
            if (m_jitterBuffer)
                m_framePool.DrainJitterBuffer(*m_jitterBuffer);
        }
        if (m_playoutRing)
            m_playoutRing->Flush();
        if (m_captureRing)
            m_captureRing->Flush();
        // A thread asleep on the sound clock's beat wakes on datagrams again.
        Wake();
    }
    return MediaStreamSource::Stop();
}

void RtpMediaStreamSource::Wake()
{
    if (m_thread.joinable())
        m_session.Interrupt();
}

void RtpMediaStreamSource::StopThread()
{
    if (!m_thread.joinable())
        return;
    m_threadStop = true;
    m_session.Interrupt();
    m_thread.join();
}

bool RtpMediaStreamSource::OnFrameGrid()
{
    // A sending stream steps at its send deadlines; a receiving one, once the
    // first packet has started the jitter buffer, at its playout deadlines.
    return Sends(m_direction) || (Receives(m_direction) && m_jitterBuffer && m_jitterBuffer->IsStarted());
}

uint64_t RtpMediaStreamSource::NextDeadline()
{
    // One wake-up a frame does everything: playout and the recording wait
    // for the next send deadline, and datagrams are read when the thread
    // wakes (with the times they arrived), not as they come.
    if (Sends(m_direction))
        return m_sendDeadline;
    uint64_t next = UINT64_MAX;
    // Nothing can be played before the first packet has started the jitter
    // buffer; after that a frame (or its concealment) is due at every playout
    // deadline.
    if (OnFrameGrid())
        return std::max(m_playoutDeadline, m_receiveDeadline);
    if (m_recording) {
        std::lock_guard<std::recursive_mutex> lock(m_streamLock);
        if (m_recorder)
            next = std::min(next, m_recordDeadline);
    }
    return next;
}

void RtpMediaStreamSource::ThreadMain()
{
    // The passes a loop on a 1 ms tick would run, without the ticks that find
    // nothing to do. On the frame grid the thread sleeps from one frame
    // deadline to the next and takes the datagrams that came meanwhile when
    // it wakes; off it (stopped, or receiving only and nothing heard yet) a
    // datagram wakes it as it comes. While the virtual sound clock drives the
    // frames, the thread sleeps until a report is due or one comes in. The
    // session's wait also sends the reports.
    while (!m_threadStop) {
        FollowSoundClock();
        uint64_t due = UINT64_MAX;
        bool wakeOnDatagrams = true;
        bool clockDriven = false;
        {
            std::lock_guard<std::mutex> lock(m_mediaMutex);
            if (m_running) {
                if (m_clockDriven) {
                    clockDriven = true;
                } else {
                    RunOnce();
                    due = NextDeadline();
                    wakeOnDatagrams = !OnFrameGrid();
                }
            }
        }
        int waitMs = std::numeric_limits<int>::max();
        if (due != UINT64_MAX) {
            const uint64_t now = Now();
            waitMs = due <= now ? 0 : static_cast<int>(std::min(due - now, kLongestWaitMs));
        }
        // The clock's ticks take the RTP datagrams in; this thread the reports as they come.
        const int taken = clockDriven ? m_session.ServiceReports(waitMs) : m_session.Service(waitMs, wakeOnDatagrams);
        m_wakeUps.fetch_add(1, std::memory_order_relaxed);
        if (taken > 0) {
            // The packets go into the jitter buffer in this pass, each with its arrival time.
            std::lock_guard<std::mutex> lock(m_mediaMutex);
            m_receiveDeadline = std::min(m_receiveDeadline, Now());
        }
    }
    // Always, even when the clock's stop notice already let the stream go:
    // Unfollow waits until a notice or tick still running has returned, so
    // nothing of the clock's touches the session once Close goes on.
    m_clockDriven = false;
    if (m_soundClock)
        m_soundClock->Unfollow(this);
}

void RtpMediaStreamSource::FollowSoundClock()
{
    // A started stream whose frames last one clock period follows the clock;
    // a stopped one leaves it and wakes on its datagrams again.
    const bool want = m_running.load() && m_soundClock && m_soundClock->IsTicking();
    if (want && !m_clockDriven) {
        // Set first: a stop notice that comes right after the follow clears it again.
        m_clockDriven = true;
        if (!m_soundClock->Follow(this, FrameMs()))
            m_clockDriven = false;
    } else if (!m_running.load() && m_clockDriven.exchange(false)) {
        m_soundClock->Unfollow(this);
    }
}

void RtpMediaStreamSource::OnClockTick()
{
    std::lock_guard<std::mutex> lock(m_mediaMutex);
    if (!m_running || !m_clockDriven)
        return;
    const int taken = m_session.TakeRtpDatagrams();
    const uint64_t now = Now();
    if (taken > 0)
        m_receiveDeadline = std::min(m_receiveDeadline, now);
    // One frame is sent on every tick from the first tick within half a frame
    // of the send deadline Start set: the capture the tick's callback just
    // queued goes out at once and the packet rate is the clock's. The send
    // clock follows, so a stream that leaves the clock goes on from here.
    if (Sends(m_direction) && (m_tickSends || now + FrameMs() / 2 >= m_sendDeadline)) {
        m_tickSends = true;
        m_sendClock = now;
        m_sendDeadline = now;
    }
    RunOnce();
}

void RtpMediaStreamSource::OnClockStopped()
{
    m_clockDriven = false;
    // The thread takes the frames over at once.
    m_session.Interrupt();
}

void RtpMediaStreamSource::SetSoundClock(ClockFollowers* clock)
{
    if (!m_opened)
        m_soundClock = clock;
}

void RtpMediaStreamSource::RunOnce()
{
    uint64_t now = Now();
    if (now >= m_receiveDeadline && Receives(m_direction)) {
        m_receiveDeadline = ReceiveTick();
        now = Now();
    }
    if (now >= m_sendDeadline && Sends(m_direction)) {
        m_sendDeadline = SendTick(now);
        now = Now();
    }
    if (m_recording) {
        std::lock_guard<std::recursive_mutex> lock(m_streamLock);
        if (m_recorder && now >= m_recordDeadline)
            m_recordDeadline = RecordTick();
    }
}

void RtpMediaStreamSource::PlayOut(const int16_t* samples, int count)
{
    if (count <= 0)
        return;
    m_playoutRing->Write(samples, static_cast<long>(count) * 2);
    if (m_recording) {
        std::lock_guard<std::recursive_mutex> lock(m_streamLock);
        if (m_receivedRing)
            m_receivedRing->Write(samples, static_cast<long>(count) * 2);
    }
}

void RtpMediaStreamSource::PutPackets(uint64_t arrivedBy)
{
    const int64_t unitsPerMs = std::max<int64_t>(m_clockRate / 1000, 1);
    for (; m_nextReceived < m_received.size(); ++m_nextReceived) {
        const RtpReceivedPacket& packet = m_received[m_nextReceived];
        if (ArrivalOf(packet) > arrivedBy)
            break;
        // Telephone events and comfort noise from the peer are not played.
        if (packet.payloadType != m_payloadType)
            continue;
        const int duration = m_codec->BytesToMs(static_cast<int>(packet.payload.size()));
        RtpMediaFrame* frame = m_framePool.Create(packet.payload.data(), packet.payload.size());
        if (!frame)
            continue;
        if (m_jitterBuffer->Put(frame, duration, static_cast<int64_t>(packet.timestamp) / unitsPerMs,
                                packet.arrivalMs) != JitterBuffer::kQueued)
            m_framePool.Free(frame);
    }
}

void RtpMediaStreamSource::PlayFrame(uint64_t at)
{
    const int64_t frameMs = static_cast<int64_t>(m_codec->GetSamplesPerFrame()) * 1000 / m_clockRate;
    for (;;) {
        JitterFrame frame;
        const int result = m_jitterBuffer->Get(&frame, static_cast<int64_t>(at), frameMs);
        if (result == JitterBuffer::kFrameDue) {
            const auto* payload = static_cast<const RtpMediaFrame*>(frame.data);
            int bytes = payload->Length();
            int room = kDecodeSamples;
            if (m_codec->Decode(bytes, payload->Bytes(), room, m_pcm.data()) == 0) {
                m_skew.UpdateOffset(static_cast<int64_t>(at), frame.timestamp);
                PlayOut(m_pcm.data(), kDecodeSamples - room);
            }
            m_framePool.Free(frame.data);
            return;
        }
        if (result == JitterBuffer::kFrameLate) {
            m_framePool.Free(frame.data);
            continue;
        }
        if (result == JitterBuffer::kFrameMissing) {
            const int asked = static_cast<int>(static_cast<int64_t>(m_clockRate) * frameMs / 1000);
            int left = std::min(asked, kDecodeSamples);
            const int wanted = left;
            if (m_codec->Conceal(left, m_pcm.data()) == 0)
                PlayOut(m_pcm.data(), wanted - left);
        }
        return;
    }
}

uint64_t RtpMediaStreamSource::ReceiveTick()
{
    const uint64_t now = Now();
    if (!m_jitterBuffer || !m_playoutRing)
        return now + 1;
    int64_t clearAt = 0;
    bool clear = m_session.TakeJitterClearRequest(&clearAt);

    // The last pass's packets are in the jitter buffer: their buffers carry the next ones.
    m_session.RefillPackets(m_received);
    m_nextReceived = 0;
    if (m_manualClock) {
        // A clock of the caller's: the packets count as arrived when this pass takes them.
        for (RtpReceivedPacket& packet : m_received)
            packet.arrivalMs = static_cast<int64_t>(now);
        if (clear)
            ClearJitterBuffer();
        PutPackets(UINT64_MAX);
        if (now >= m_playoutDeadline)
            PlayFrame(now);
        FollowPlayoutDeadline();
        return now + 1;
    }

    // The packets, the playout deadlines that have passed since the last pass
    // and a new source's clear, in time order, as if the thread had woken for
    // each: a deadline sees the packets that had arrived by then and no later
    // one (one that came in the same millisecond first), a clear comes before
    // what happened in its millisecond, and each step moves the deadline as
    // the jitter buffer says (a first packet sets it).
    // Usually they came in order already; the sort would still take a buffer from the heap.
    const auto byArrival = [](const RtpReceivedPacket& a, const RtpReceivedPacket& b) {
        return a.arrivalMs < b.arrivalMs;
    };
    if (!std::is_sorted(m_received.begin(), m_received.end(), byArrival))
        std::stable_sort(m_received.begin(), m_received.end(), byArrival);
    bool playing = true;
    for (;;) {
        const uint64_t packetAt =
            m_nextReceived < m_received.size() ? ArrivalOf(m_received[m_nextReceived]) : UINT64_MAX;
        const uint64_t playAt = playing && now >= m_playoutDeadline ? m_playoutDeadline : UINT64_MAX;
        if (clear && static_cast<uint64_t>(std::max<int64_t>(clearAt, 0)) <= std::min(packetAt, playAt)) {
            ClearJitterBuffer();
            clear = false;
            playing = true;
            continue;
        }
        if (packetAt == UINT64_MAX && playAt == UINT64_MAX)
            break;
        const uint64_t at = std::min(packetAt, playAt);
        if (packetAt <= playAt) {
            PutPackets(packetAt);
            playing = true;
        }
        if (playing && at >= m_playoutDeadline) {
            const uint64_t due = m_playoutDeadline;
            PlayFrame(at);
            FollowPlayoutDeadline();
            // Nothing to play yet (no first packet, or the next frame lies ahead of this time).
            if (m_playoutDeadline <= due)
                playing = false;
        } else {
            FollowPlayoutDeadline();
        }
    }
    return now + 1;
}

void RtpMediaStreamSource::ClearJitterBuffer()
{
    m_framePool.DrainJitterBuffer(*m_jitterBuffer);
    m_jitterBuffer->Clear();
}

void RtpMediaStreamSource::FollowPlayoutDeadline()
{
    const int64_t next = m_jitterBuffer->GetLength();
    if (next >= 0)
        m_playoutDeadline = static_cast<uint64_t>(next);
}

uint64_t RtpMediaStreamSource::SendTick(uint64_t now)
{
    if (m_captureRing && m_captureRing->GetReadAvailable() >= m_frameBytes) {
        long got = m_frameBytes;
        m_captureRing->Read(m_capture.data(), &got);
        if (got == m_frameBytes) {
            const int samplesPerFrame = m_codec->GetSamplesPerFrame();
            const int room = std::min(m_codec->SamplesToBytes(samplesPerFrame), static_cast<int>(m_encoded.size()));
            if (m_recording) {
                std::lock_guard<std::recursive_mutex> lock(m_streamLock);
                if (m_sentRing)
                    m_sentRing->Write(m_capture.data(), got);
            }
            // While a telephone event plays, the captured audio is consumed and not sent.
            if (m_eventSender.packetsSent == 0) {
                int samples = samplesPerFrame;
                int left = room;
                m_codec->Encode(samples, m_capture.data(), left, m_encoded.data());
                const int written = std::clamp(room - left, 0, room);
                m_session.SendPacket(m_encoded.data(), static_cast<size_t>(written));
            }
        }
    }
    StepTelephoneEvent(now);
    // From the previous deadline, not from now: the packet rate holds over time.
    m_sendClock += FrameMs();
    return m_sendClock;
}

void RtpMediaStreamSource::SendEventPacket(bool marker, bool end)
{
    if (!IsStarted() || m_eventPayloadType == kNoPayloadType)
        return;
    // The duration field has 16 bits; a longer event keeps its last value (RFC 4733 2.5.2.3 would split it).
    const uint16_t duration = static_cast<uint16_t>(std::min<uint32_t>(m_eventSender.duration, 0xFFFF));
    const uint8_t payload[4] = {m_eventSender.event, static_cast<uint8_t>((end ? kEventEndBit : 0) | kEventVolume),
                                static_cast<uint8_t>(duration >> 8), static_cast<uint8_t>(duration & 0xFF)};
    // Every packet of one event carries the event's start time.
    m_session.SendPacket(payload, sizeof payload, m_eventPayloadType, marker, 0);
}

void RtpMediaStreamSource::StepTelephoneEvent(uint64_t now)
{
    EventSender& sender = m_eventSender;
    if (sender.packetsSent == 0) {
        RTPMessageStruct_tag request;
        {
            std::lock_guard<std::mutex> lock(m_eventMutex);
            if (m_eventQueue.empty())
                return;
            request = m_eventQueue.front();
            m_eventQueue.pop_front();
        }
        if (request.type != RTPMessageStruct_tag::kTelephoneEvent)
            return;
        sender.event = request.event;
        sender.lastPacketMs = now;
        sender.packetsSent = 1;
        sender.frameMs = FrameMs();
        sender.samplesPerPacket = static_cast<uint16_t>(static_cast<uint32_t>(sender.frameMs) * m_clockRate / 1000);
        sender.duration = sender.samplesPerPacket;
        sender.packetsPlanned = sender.samplesPerPacket
                                    ? static_cast<int>((static_cast<uint32_t>(m_clockRate) * request.milliseconds / 1000) /
                                                       sender.samplesPerPacket)
                                    : 0;
        SendEventPacket(true, false);
        return;
    }
    if (now < sender.lastPacketMs + sender.frameMs)
        return;
    ++sender.packetsSent;
    sender.duration += sender.samplesPerPacket;
    if (sender.packetsSent < sender.packetsPlanned) {
        SendEventPacket(false, false);
    } else {
        for (int i = 0; i < kEventEndRepeats; ++i)
            SendEventPacket(false, true);
        // Audio resumes after the time the event took.
        m_session.IncrementTimestamp(sender.duration);
        sender.packetsSent = 0;
    }
    sender.lastPacketMs = now;
}

int RtpMediaStreamSource::SendDtmf(uint8_t event, uint16_t milliseconds)
{
    if (!Sends(m_direction) || !IsStarted() || milliseconds == 0)
        return -2;
    RTPMessageStruct_tag request;
    request.type = RTPMessageStruct_tag::kTelephoneEvent;
    request.event = event;
    request.milliseconds = milliseconds;
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_eventQueue.push_back(request);
    return 0;
}

int RtpMediaStreamSource::Read(uint8_t* buffer, uint32_t* length)
{
    if (m_direction == 1 || !IsStarted() || !buffer || !length || *length == 0 || !m_playoutRing)
        return -2;
    const uint32_t asked = *length & ~1u;
    if (m_firstReadPending) {
        if (m_playoutRing->GetReadAvailable() < static_cast<long>(asked)) {
            *length = 0;
            return 0;
        }
        m_firstReadPending = false;
    }

    // The same drift-compensated read as the sound device's own stream.
    m_skew.ReadPlayout(*m_playoutRing, buffer, asked, Now(), m_driftCompensation);
    if (IsMuted())
        std::memset(buffer, 0, *length);
    return 0;
}

int RtpMediaStreamSource::Write(const uint8_t* buffer, uint32_t length)
{
    if (m_direction == 0 || !IsStarted() || !buffer || length == 0 || !m_captureRing)
        return -2;
    if (!IsMuted()) {
        m_captureRing->Write(buffer, length);
        return 0;
    }
    // The peer hears silence, and the send clock keeps running.
    static const uint8_t kSilence[kSilencePiece] = {};
    for (uint32_t left = length; left > 0;) {
        const uint32_t piece = std::min(left, kSilencePiece);
        m_captureRing->Write(kSilence, piece);
        left -= piece;
    }
    return -2;
}

void RtpMediaStreamSource::DropRecordRings()
{
    m_receivedRing.reset();
    m_sentRing.reset();
}

void RtpMediaStreamSource::AttachRecorder(RecorderTap* recorder, uint32_t mode)
{
    if (!recorder)
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamLock);
        DropRecordRings();
        m_receivedRing = std::make_unique<SampleRingBuffer>(kRecordRingBytes);
        m_sentRing = std::make_unique<SampleRingBuffer>(kRecordRingBytes);
        if (!m_receivedRing->IsValid() || !m_sentRing->IsValid()) {
            DropRecordRings();
            return;
        }
        m_recordingMode = mode;
        m_recorder = recorder;
        m_recordDeadline = Now() + kRecordIntervalMs;
        m_recording = true;
    }
    // The stream thread may sleep past the first record deadline.
    Wake();
}

void RtpMediaStreamSource::DetachRecorder()
{
    std::lock_guard<std::recursive_mutex> lock(m_streamLock);
    m_recordDeadline = UINT64_MAX;
    if (m_recorder) {
        // Hand over what both taps still hold; stop as soon as a step takes nothing.
        while ((m_receivedRing && m_receivedRing->GetReadAvailable() > 0) ||
               (m_sentRing && m_sentRing->GetReadAvailable() > 0)) {
            if (RecordStep() == 0)
                break;
        }
    }
    DropRecordRings();
    m_recorder = nullptr;
    m_recording = false;
    m_recordingMode = kRecordNone;
}

uint64_t RtpMediaStreamSource::RecordTick()
{
    RecordStep();
    // From the last deadline, so that steps taken on the frame grid keep the pace.
    const uint64_t now = Now();
    const uint64_t next = m_recordDeadline + kRecordIntervalMs;
    return next > now ? next : now + kRecordIntervalMs;
}

long RtpMediaStreamSource::RecordStep()
{
    if (!m_recorder || !m_receivedRing || !m_sentRing)
        return 0;
    int16_t first[kRecordStepBytes / 2];
    if (m_recordingMode == kRecordSent || m_recordingMode == kRecordReceived) {
        SampleRingBuffer& ring = m_recordingMode == kRecordSent ? *m_sentRing : *m_receivedRing;
        long got = kRecordStepBytes;
        ring.Read(first, &got);
        if (got > 0)
            m_recorder->Write(reinterpret_cast<const uint8_t*>(first), static_cast<uint32_t>(got));
        return got;
    }
    if (m_recordingMode != kRecordBoth)
        return 0;
    long n = std::min(m_receivedRing->GetReadAvailable(), m_sentRing->GetReadAvailable());
    n = std::min(n, kRecordStepBytes) & ~1L;
    if (n <= 0)
        return 0;
    int16_t second[kRecordStepBytes / 2];
    long gotReceived = n;
    long gotSent = n;
    m_receivedRing->Read(first, &gotReceived);
    m_sentRing->Read(second, &gotSent);
    if (gotReceived == gotSent && gotReceived > 0) {
        // The louder side dominates each sample, so neither is halved when the other is silent.
        for (long i = 0; i < gotReceived / 2; ++i) {
            const int64_t a = first[i];
            const int64_t b = second[i];
            const int64_t weight = std::abs(a) + std::abs(b);
            first[i] = weight == 0 ? 0 : static_cast<int16_t>((a * std::abs(a) + b * std::abs(b)) / weight);
        }
        m_recorder->Write(reinterpret_cast<const uint8_t*>(first), static_cast<uint32_t>(gotReceived));
    }
    return gotReceived + gotSent;
}

}  // namespace VlmMedia
