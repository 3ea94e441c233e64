// The voice of one IAX2 call.
#include "iax/iax_media_stream_source.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "audio/audio_device_driver.h"
#include "codecs/audio_codec.h"
#include "codecs/audio_codecs.h"
#include "core/log.h"
#include "dsp/jitter_buffer.h"
#include "iax/iax_core_lock.h"
#include "iax/iax_event.h"
#include "iax/iax_format_table.h"
#include "iax/iax_session.h"
#include "iax/iax_signalling.h"
#include "iax/iax_voice_frame.h"

namespace VlmMedia {

namespace {

// The rate a stream without a usable codec still reports to the driver.
constexpr uint16_t kFallbackRate = 8000;

uint16_t ClockRateOf(const AudioCodec* codec)
{
    const int id = codec ? codec->GetCodecId() : -1;
    if (id >= 0 && id < kAudioCodecCount && AudioCodecs[id].ClockRate > 0 && AudioCodecs[id].ClockRate <= 0xFFFF)
        return static_cast<uint16_t>(AudioCodecs[id].ClockRate);
    return kFallbackRate;
}

// A monotonic millisecond clock. The engine's 31-bit tick wraps after about
// 25 days, which would leave every deadline of a call in progress out of
// reach; this one does not wrap.
int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

IaxMediaStreamSource::IaxMediaStreamSource(uint32_t direction, AudioCodec* codec, iax2_session* session)
    : MediaStreamSource(direction, ClockRateOf(codec), 2),
      m_codec(codec),
      m_session(session),
      m_skew(ClockRateOf(codec)),
      m_skewEnabled(AudioDeviceDriver::IsSkewCompensationEnabled())
{
    if (codec && codec->GetSamplesPerFrame() > 0 && codec->GetSamplesPerFrame() <= kCodecRoomSamples)
        m_frameBytes = static_cast<uint16_t>(codec->GetSamplesPerFrame() * 2);
}

IaxMediaStreamSource::~IaxMediaStreamSource()
{
    Stop();
    Close();
    // The recorder belongs to the call; a stream that goes forgets it without writing.
    std::lock_guard<std::recursive_mutex> lock(m_recordMutex);
    DropRecordRings();
    m_recorder = nullptr;
    m_recording = false;
}

int64_t IaxMediaStreamSource::Now() const
{
    return m_manualClock ? m_manualClock() : SteadyMs();
}

void IaxMediaStreamSource::SetManualClock(std::function<int64_t()> clock)
{
    if (!m_running)
        m_manualClock = std::move(clock);
}

int64_t IaxMediaStreamSource::FrameMs() const
{
    const int id = m_codec ? m_codec->GetCodecId() : -1;
    if (id >= 0 && id < kAudioCodecCount && AudioCodecs[id].FrameMs > 0)
        return AudioCodecs[id].FrameMs;
    // A codec without a packet length in the table: what one frame lasts, and
    // never 0, or the send clock could not catch up with the tick.
    const int64_t ms = m_codec ? int64_t{m_codec->GetSamplesPerFrame()} * 1000 / m_sampleRate : 0;
    return std::max<int64_t>(ms, 1);
}

long IaxMediaStreamSource::PlayoutBytesBuffered() const
{
    return m_playoutRing ? m_playoutRing->GetReadAvailable() : 0;
}

int IaxMediaStreamSource::Open()
{
    if (m_opened)
        return -2;
    // A frame must fit the codec room and the rings, or nothing would ever be sent or decoded.
    if (!m_codec || m_frameBytes == 0 || m_frameBytes > kRingBytes) {
        KQ_ERR("Open: no usable codec for the IAX2 voice stream");
        return -2;
    }
    std::unique_ptr<SampleRingBuffer> playout;
    std::unique_ptr<JitterBuffer> jitter;
    std::unique_ptr<SampleRingBuffer> capture;
    if (Receives()) {
        playout = std::make_unique<SampleRingBuffer>(kRingBytes);
        jitter = std::make_unique<JitterBuffer>(kJitterMinimum, kJitterMaximum, kJitterStarting, kJitterTolerance);
        if (!playout->IsValid())
            return -2;
    }
    if (Sends()) {
        capture = std::make_unique<SampleRingBuffer>(kRingBytes);
        if (!capture->IsValid())
            return -2;
    }
    std::lock_guard<std::mutex> lock(m_jitterMutex);
    m_playoutRing = std::move(playout);
    m_jitterBuffer = std::move(jitter);
    if (capture)
        m_captureRing = std::move(capture);
    m_skew.Reset(m_sampleRate);
    m_opened = true;
    return 0;
}

void IaxMediaStreamSource::DrainJitterBuffer()
{
    if (m_jitterBuffer)
        IaxVoiceFrame::DrainJitterBuffer(*m_jitterBuffer);
}

int IaxMediaStreamSource::Close()
{
    if (!m_opened)
        return -2;
    if (m_running)
        Stop();
    std::lock_guard<std::mutex> lock(m_jitterMutex);
    m_playoutRing.reset();
    DrainJitterBuffer();
    m_jitterBuffer.reset();
    m_opened = false;
    // The capture ring stays until the stream goes: a late Write finds it.
    return 0;
}

int IaxMediaStreamSource::Start()
{
    if (m_opened && !m_running) {
        const int64_t now = Now();
        {
            std::lock_guard<std::mutex> lock(m_jitterMutex);
            m_nextReceive = now + (m_jitterBuffer ? m_jitterBuffer->GetDelay() : 0);
        }
        m_nextSend = now;
        m_sendClock = now;
        // Stop emptied the playout ring: the device waits for a reserve again.
        m_prebuffering = true;
        m_running = true;
        if (!m_manualClock)
            m_thread = std::thread(&IaxMediaStreamSource::ThreadMain, this);
    }
    return MediaStreamSource::Start();
}

int IaxMediaStreamSource::Stop()
{
    if (m_opened && m_running) {
        m_running = false;
        Wake();
        if (m_thread.joinable())
            m_thread.join();
        if (m_playoutRing)
            m_playoutRing->Flush();
        if (m_captureRing)
            m_captureRing->Flush();
        std::lock_guard<std::mutex> lock(m_jitterMutex);
        DrainJitterBuffer();
    }
    return MediaStreamSource::Stop();
}

void IaxMediaStreamSource::ThreadMain()
{
    // The passes a loop on a 1 ms tick would run, without the ticks that find
    // nothing to do.
    while (m_running) {
        RunOnce();
        std::unique_lock<std::mutex> lock(m_wakeMutex);
        const int64_t now = Now();
        const int64_t next = NextDeadline();
        // A deadline already past keeps the 1 ms pace at which a late stream
        // catches up, one frame a pass; it never spins.
        const int64_t due = next == kNoDeadline ? now + kLongestWaitMs : std::clamp(next, now + 1, now + kLongestWaitMs);
        const std::chrono::steady_clock::time_point until{std::chrono::milliseconds(due)};
        m_wakeCondition.wait_until(lock, until, [this] { return m_wakeRequested || !m_running; });
        m_wakeRequested = false;
    }
}

int64_t IaxMediaStreamSource::NextDeadline() const
{
    int64_t next = kNoDeadline;
    auto consider = [&next](int64_t deadline) {
        if (deadline != kNoDeadline && (next == kNoDeadline || deadline < next))
            next = deadline;
    };
    if (Sends())
        consider(m_nextSend);
    // Before the first frame has started the jitter buffer nothing can be
    // played: PutVoiceFrame wakes the thread when it comes.
    if (Receives() && m_jitterBuffer && m_jitterBuffer->IsStarted())
        consider(m_nextReceive);
    if (m_recording)
        consider(m_nextRecord);
    return next;
}

void IaxMediaStreamSource::Wake()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_wakeRequested = true;
    }
    m_wakeCondition.notify_one();
}

void IaxMediaStreamSource::RunOnce()
{
    if (Receives() && Now() >= m_nextReceive)
        m_nextReceive = ReceiveTick();
    if (Sends() && Now() >= m_nextSend)
        m_nextSend = SendTick();
    if (m_recording) {
        std::lock_guard<std::recursive_mutex> lock(m_recordMutex);
        if (m_recorder && m_nextRecord != kNoDeadline && Now() >= m_nextRecord)
            m_nextRecord = RecordTick();
    }
}

int IaxMediaStreamSource::PutVoiceFrame(const iax2_event* event)
{
    // Only the payload's bytes are read: the event says how many there are.
    if (!event || event->datalen <= 0 || !event->data)
        return -2;
    std::lock_guard<std::mutex> lock(m_jitterMutex);
    if (!m_opened || !m_running || !m_jitterBuffer)
        return -2;
    const auto length = static_cast<size_t>(event->datalen);
    m_framesReceived.fetch_add(1, std::memory_order_relaxed);
    IaxVoiceFrame* frame = IaxVoiceFrame::Create(event->data, length, event->ts);
    if (!frame)
        return 0;
    // The timestamp only orders and times the frame; a refused frame (late,
    // duplicate, no duration, a time out of range) is dropped here.
    const int duration = m_codec->BytesToMs(static_cast<int>(length));
    const bool started = m_jitterBuffer->IsStarted();
    if (m_jitterBuffer->Put(frame, duration, static_cast<int64_t>(event->ts), Now()) != JitterBuffer::kQueued)
        IaxVoiceFrame::Free(frame);
    // Once started, the buffer's frames are played at the deadlines the
    // stream thread already waits for.
    if (!started)
        Wake();
    return 0;
}

void IaxMediaStreamSource::PlayOut(const int16_t* samples, int count)
{
    if (count <= 0)
        return;
    const long bytes = static_cast<long>(count) * 2;
    m_playoutRing->Write(samples, bytes);
    if (m_recording) {
        std::lock_guard<std::recursive_mutex> lock(m_recordMutex);
        if (m_recorder && m_remoteRecordRing)
            m_remoteRecordRing->Write(samples, bytes);
    }
}

int64_t IaxMediaStreamSource::ReceiveTick()
{
    const int64_t now = Now();
    if (!m_jitterBuffer || !m_playoutRing || !m_jitterBuffer->IsStarted())
        return now + 1;
    const int samplesPerFrame = m_codec->GetSamplesPerFrame();
    const int64_t frameMs = int64_t{samplesPerFrame} * 1000 / m_sampleRate;
    int16_t pcm[kCodecRoomSamples];

    JitterFrame frame;
    bool conceal = false;
    switch (m_jitterBuffer->Get(&frame, now, frameMs)) {
    case JitterBuffer::kFrameDue: {
        const auto* voice = static_cast<const IaxVoiceFrame*>(frame.data);
        int bytes = voice->Length();
        int room = kCodecRoomSamples;
        const int result = m_codec->Decode(bytes, voice->Bytes(), room, pcm);
        const int decoded = kCodecRoomSamples - room;
        // A payload that does not decode is dropped and its slot concealed,
        // so that the device hears a smoothed gap rather than a step.
        if (result == 0 && decoded > 0)
            PlayOut(pcm, decoded);
        else
            conceal = true;
        IaxVoiceFrame::Free(frame.data);
        break;
    }
    case JitterBuffer::kFrameLate:
        IaxVoiceFrame::Free(frame.data);
        break;
    case JitterBuffer::kFrameMissing:
        conceal = true;
        break;
    default:
        break;
    }
    if (conceal) {
        const int wanted = std::min(samplesPerFrame, kCodecRoomSamples);
        // What a codec leaves unwritten plays as silence, never as stale stack.
        std::fill(pcm, pcm + wanted, int16_t{0});
        int left = wanted;
        if (m_codec->Conceal(left, pcm) == 0)
            PlayOut(pcm, wanted);
    }
    return m_jitterBuffer->GetLength();
}

int64_t IaxMediaStreamSource::SendTick()
{
    if (m_captureRing && m_frameBytes > 0 && m_captureRing->GetReadAvailable() >= m_frameBytes) {
        int16_t pcm[kCodecRoomSamples];
        long got = m_frameBytes;
        m_captureRing->Read(pcm, &got);
        if (got == m_frameBytes) {
            const int samplesPerFrame = m_codec->GetSamplesPerFrame();
            uint8_t encoded[kCodecRoomSamples * 2];
            const int room = std::clamp(m_codec->SamplesToBytes(samplesPerFrame), 0, static_cast<int>(sizeof encoded));
            if (m_recording) {
                std::lock_guard<std::recursive_mutex> lock(m_recordMutex);
                if (m_recorder && m_localRecordRing)
                    m_localRecordRing->Write(pcm, got);
            }
            int samples = samplesPerFrame;
            int left = room;
            m_codec->Encode(samples, pcm, left, encoded);
            const int length = std::clamp(room - left, 0, room);
            const int format = static_cast<int>(IaxCodecToFormat(m_codec->GetCodecId()));
            if (m_session && length > 0) {
                std::lock_guard<std::mutex> core(iax_core_mutex());
                // A session the core has already ended is never written to.
                // While the session is quelched the core refuses the frame.
                if (iax_session_listed(m_session))
                    iax_tx_voice(m_session, format, encoded, length, samplesPerFrame);
            }
        }
    }
    // From the previous deadline, not from now: the frame rate holds over time
    // and a late thread catches up one frame per pass.
    m_sendClock += FrameMs();
    return m_sendClock;
}

int64_t IaxMediaStreamSource::RecordTick()
{
    std::lock_guard<std::recursive_mutex> lock(m_recordMutex);
    if (!m_recorder)
        return Now() + kRecordIntervalMs;
    if (m_recordMode == kRecordLocal || m_recordMode == kRecordRemote) {
        SampleRingBuffer* ring = m_recordMode == kRecordLocal ? m_localRecordRing.get() : m_remoteRecordRing.get();
        int16_t samples[kRecordStepBytes / 2];
        long got = kRecordStepBytes;
        if (ring && ring->Read(samples, &got) == 0 && got > 0)
            m_recorder->Write(reinterpret_cast<const uint8_t*>(samples), static_cast<uint32_t>(got));
    } else if (m_recordMode == kRecordBoth && m_remoteRecordRing && m_localRecordRing) {
        MixRecordRings(*m_remoteRecordRing, *m_localRecordRing, *m_recorder);
    }
    return Now() + kRecordIntervalMs;
}

long IaxMediaStreamSource::MixRecordRings(SampleRingBuffer& remote, SampleRingBuffer& local, RecorderTap& recorder)
{
    const long n = std::min({remote.GetReadAvailable(), local.GetReadAvailable(), kRecordStepBytes}) & ~1L;
    if (n <= 0)
        return 0;
    int16_t r[kRecordStepBytes / 2];
    int16_t l[kRecordStepBytes / 2];
    long gotRemote = n;
    long gotLocal = n;
    remote.Read(r, &gotRemote);
    local.Read(l, &gotLocal);
    // Reads that came back uneven no longer line the two sides up: dropped.
    if (gotRemote != gotLocal || gotRemote <= 0)
        return 0;
    for (long i = 0; i < gotRemote / 2; ++i) {
        // Each sample is weighted by its own loudness, so that one side
        // speaking over silence keeps its full level.
        const int64_t a = r[i];
        const int64_t b = l[i];
        const int64_t weight = std::abs(a) + std::abs(b);
        r[i] = weight == 0 ? int16_t{0} : static_cast<int16_t>((a * std::abs(a) + b * std::abs(b)) / weight);
    }
    recorder.Write(reinterpret_cast<const uint8_t*>(r), static_cast<uint32_t>(gotRemote));
    return gotRemote;
}

void IaxMediaStreamSource::DropRecordRings()
{
    m_remoteRecordRing.reset();
    m_localRecordRing.reset();
}

void IaxMediaStreamSource::AttachRecorder(RecorderTap* recorder, int mode)
{
    if (!recorder)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_recordMutex);
    DropRecordRings();
    auto remote = std::make_unique<SampleRingBuffer>(kRingBytes);
    auto local = std::make_unique<SampleRingBuffer>(kRingBytes);
    if (!remote->IsValid() || !local->IsValid())
        return;
    m_remoteRecordRing = std::move(remote);
    m_localRecordRing = std::move(local);
    m_recordMode = mode;
    m_recorder = recorder;
    m_nextRecord = Now() + kRecordIntervalMs;
    m_recording = true;
    Wake();
}

void IaxMediaStreamSource::DetachRecorder()
{
    std::lock_guard<std::recursive_mutex> lock(m_recordMutex);
    if (m_recorder && m_remoteRecordRing && m_localRecordRing) {
        // What the recorded side still holds belongs in the recording. The
        // steps cannot add to the rings meanwhile (they need this lock), so
        // every pass takes something until the rings are drained.
        auto holdsAudio = [this] {
            const long remote = m_remoteRecordRing->GetReadAvailable();
            const long local = m_localRecordRing->GetReadAvailable();
            switch (m_recordMode) {
            case kRecordBoth:
                return remote >= 2 && local >= 2;
            case kRecordLocal:
                return local > 0;
            case kRecordRemote:
                return remote > 0;
            default:
                return false;
            }
        };
        while (holdsAudio()) {
            const long before = m_remoteRecordRing->GetReadAvailable() + m_localRecordRing->GetReadAvailable();
            RecordTick();
            if (m_remoteRecordRing->GetReadAvailable() + m_localRecordRing->GetReadAvailable() >= before)
                break;
        }
    }
    m_recording = false;
    m_recorder = nullptr;
    m_nextRecord = kNoDeadline;
    DropRecordRings();
    m_recordMode = kRecordNone;
}

int IaxMediaStreamSource::Read(uint8_t* buffer, uint32_t* length)
{
    if (!Receives() || !IsStarted() || !buffer || !length || *length == 0 || !m_playoutRing)
        return -2;
    const uint32_t asked = *length & ~1u;
    const int64_t now = Now();
    if (m_prebuffering) {
        // Playback starts with one block in reserve.
        if (m_playoutRing->GetReadAvailable() < 2 * static_cast<long>(asked)) {
            m_skew.Update(asked / 2, static_cast<uint64_t>(now));
            *length = 0;
            return 0;
        }
        m_prebuffering = false;
    }
    // The same drift-compensated read as the other device-side streams.
    m_skew.ReadPlayout(*m_playoutRing, buffer, asked, static_cast<uint64_t>(now), m_skewEnabled);
    if (IsMuted())
        std::memset(buffer, 0, *length);
    return 0;
}

int IaxMediaStreamSource::Write(const uint8_t* buffer, uint32_t length)
{
    if (!Sends() || !IsStarted() || !buffer || length == 0 || !m_captureRing)
        return -2;
    if (!IsMuted())
        return m_captureRing->Write(buffer, length);
    // The peer hears silence, and the send clock keeps its frames.
    static const uint8_t kSilence[kSilencePieceBytes] = {};
    for (uint32_t left = length; left > 0;) {
        const uint32_t piece = std::min(left, kSilencePieceBytes);
        m_captureRing->Write(kSilence, piece);
        left -= piece;
    }
    return -2;
}

}  // namespace VlmMedia
