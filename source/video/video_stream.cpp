// A call's video stream: H.263 pictures both ways over RTP.
#include "video/video_stream.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "core/appl_event_queue.h"
#include "core/log.h"
#include "video/codec_h263.h"
#include "video/frame_buffer.h"
#include "video/h263_params.h"
#include "video/video_format_selected.h"
#include "video/video_stream_registry.h"

namespace VlmMedia {

namespace {

// The 90 kHz clock of video RTP (RFC 3551 section 5), for RTCP's timestamps.
constexpr double kVideoTimestampUnit = 1.0 / 90000.0;
// RTCP takes its 5 % of the session bandwidth; below this a video call is no call.
constexpr double kMinimumBandwidth = 10000.0;

}  // namespace

// Carries a call's pictures in both directions. SendFrame loads a camera picture into
// m_sendBuffer, and the stream thread encodes and sends it; the same thread decodes arriving
// packets into m_receiveBuffer, from which the display thread feeds the application's callback.
// Open makes the session, codec and buffers, Start adds the threads, Stop joins them and ends the
// session, and Close also frees the codec and buffers. The threads use codec and buffers without
// m_dataMutex, so these may go only after both joins.
VideoStream::VideoStream(ApplEventQueue* events, uint64_t call, uint16_t localPort, uint32_t remoteAddress,
                         uint16_t remotePort, int codecId, uint8_t payloadType, const CIFResolution& size,
                         int bitRate, CallManagerVideoFrameFn frameCallback)
    : m_events(events),
      m_call(call),
      m_localPort(localPort),
      m_remoteAddress(remoteAddress),
      m_remotePort(remotePort),
      m_payloadType(payloadType),
      m_codecId(codecId),
      m_size(size),
      m_bitRate(bitRate),
      m_frameCallback(frameCallback)
{
    VideoStreamRegistry::Add(this);
}

VideoStream::~VideoStream()
{
    // First out of the registry: no picture can arrive while the rest goes.
    VideoStreamRegistry::Remove(this);
    Close();
}

int VideoStream::Open()
{
    std::lock_guard<std::recursive_mutex> control(m_controlMutex);
    if (m_opened.load())
        return -2;
    if (m_codecId != kCodecH263_1998) {
        KQ_WARNING("VideoStream: codec " << m_codecId << " is not supported");
        return -2;
    }
    H263Params params({m_size});
    // From bit/s to units of 100 bit/s: 256000 becomes 2560.
    params.maxBr = m_bitRate / 100;
    auto codec = std::make_unique<CodecH263>(params);

    RtpSessionParams sessionParams;
    sessionParams.ownTimestampUnit = kVideoTimestampUnit;
    // The session counts bytes per second: 256000 bit/s gives 32000, while 64000 gives 8000 and is
    // raised to 10000.
    sessionParams.sessionBandwidth = std::max(kMinimumBandwidth, m_bitRate / 8.0);
    if (m_session.Create(sessionParams, m_localPort) != 0) {
        KQ_WARNING("VideoStream: no RTP session on port " << m_localPort);
        return -2;
    }
    const RtpAddress destination{m_remoteAddress, m_remotePort};
    m_session.AddDestination(destination);
    m_session.SetDefaultPayloadType(m_payloadType);
    m_session.SetRemote(destination);
    m_session.SetDefaultMark(false);
    m_session.SetDefaultTimestampIncrement(0);

    std::lock_guard<std::recursive_mutex> data(m_dataMutex);
    m_codec = std::move(codec);
    m_sendBuffer = std::make_unique<FrameBuffer>(kFrameSlots);
    m_receiveBuffer = std::make_unique<FrameBuffer>(kFrameSlots);
    m_sizeKnown = false;
    // Set last, under m_dataMutex, so a SendFrame that sees it under the lock finds the codec and
    // buffers in place.
    m_opened = true;
    return 0;
}

int VideoStream::Start()
{
    std::lock_guard<std::recursive_mutex> control(m_controlMutex);
    std::lock_guard<std::recursive_mutex> threads(m_threadMutex);
    if (!m_opened.load())
        return -2;
    if (m_running.load())
        return 0;
    // Cleared before the threads exist; a flag left over from an earlier stop would end each loop
    // after one pass.
    m_stopStream = false;
    m_stopDisplay = false;
    m_streamThread = std::thread([this] { StreamThread(); });
    m_displayThread = std::thread([this] { DisplayThread(); });
    m_running = true;
    return 0;
}

// Must not be called from the frame callback: that runs on the display thread, which would then
// join itself.
void VideoStream::StopThreads()
{
    std::lock_guard<std::recursive_mutex> control(m_controlMutex);
    std::lock_guard<std::recursive_mutex> threads(m_threadMutex);
    if (!m_running.load())
        return;
    {
        // Setting the flag under m_wakeMutex keeps the notification from falling between Pause's
        // test of the flag and its wait.
        std::lock_guard<std::mutex> wake(m_wakeMutex);
        m_stopStream = true;
    }
    m_wake.notify_all();
    // The stream thread ends first, so nothing more is queued when the display thread is told to
    // stop.
    m_streamThread.join();
    {
        std::lock_guard<std::mutex> wake(m_wakeMutex);
        m_stopDisplay = true;
    }
    m_wake.notify_all();
    m_displayThread.join();
    m_running = false;
}

void VideoStream::Stop()
{
    std::lock_guard<std::recursive_mutex> control(m_controlMutex);
    // Joins before m_dataMutex is taken; otherwise a frame callback waiting for that lock in
    // SendFrame would block the join forever.
    StopThreads();
    std::lock_guard<std::recursive_mutex> data(m_dataMutex);
    if (m_opened.load() && m_session.IsActive())
        m_session.BYEDestroy(0, "");
}

void VideoStream::Close()
{
    std::lock_guard<std::recursive_mutex> control(m_controlMutex);
    Stop();
    std::lock_guard<std::recursive_mutex> data(m_dataMutex);
    m_opened = false;
    m_sendBuffer.reset();
    m_receiveBuffer.reset();
    m_codec.reset();
}

int VideoStream::SendFrame(const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return -1;
    if (!m_opened.load())
        return 0;
    std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
    // Tested again because Close may have freed the buffers while this call waited for the lock.
    if (!m_opened.load())
        return 0;
    // The lock makes concurrent callers act as the one producer the buffer allows. If three
    // pictures already wait unsent, the oldest is overwritten by this one.
    AVFrame* picture = m_sendBuffer->GetEmptyFrame();
    // Pixel memory is requested on a record's first use and kept as the record circulates.
    if (picture->data[0] == nullptr && m_codec->GetBuffer(picture) != 0) {
        m_sendBuffer->ReturnEmptyFrame(picture);
        return -2;
    }
    if (m_codec->LoadFrame(static_cast<const uint8_t*>(data), size, picture) != 0) {
        KQ_DEBUG("SendFrame: a picture of " << size << " bytes is not " << m_size.Width() << "x" << m_size.Height()
                                            << "; dropped");
        // The picture must go back even when dropped, or the next GetEmptyFrame would throw
        // because the producer still holds one.
        m_sendBuffer->ReturnEmptyFrame(picture);
        return 0;
    }
    m_sendBuffer->PutReadyFrame(picture);
    return 0;
}

bool VideoStream::Pause(std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> wake(m_wakeMutex);
    // Both threads share m_wake, but each tests its own flag, so a notification meant for the
    // other does not cut this wait short.
    m_wake.wait_for(wake, std::chrono::milliseconds(kPollMs), [&] { return stop.load(); });
    return !stop.load();
}

void VideoStream::StreamThread()
{
    if (!m_session.IsActive())
        return;
    // The stream thread holds one empty picture throughout its loop, since a picture may take
    // packets from several passes to complete.
    AVFrame* empty = m_receiveBuffer->GetEmptyFrame();
    m_session.SendPacket(&kWakeUpByte, 1, m_payloadType, true, 0);
    bool first = true;
    do {
        DecodeArrivals(empty, first);
        SendQueuedPicture();
    } while (Pause(m_stopStream));
    // Frees the producer's place, so a later Start can take an empty picture again.
    m_receiveBuffer->ReturnEmptyFrame(empty);
}

void VideoStream::DecodeArrivals(AVFrame*& empty, bool& first)
{
    std::vector<RtpReceivedPacket> packets;
    m_session.TakePackets(packets);
    for (const RtpReceivedPacket& packet : packets) {
        if (packet.payloadType != m_payloadType)
            continue;
        int complete = 0;
        m_codec->Decode(packet.payload.data(), packet.payload.size(), complete, empty);
        if (!complete)
            continue;
        ++m_picturesDecoded;
        if (first) {
            first = false;
            int width = 0, height = 0;
            if (m_codec->GetPictureSize(width, height) == 0) {
                if (m_events != nullptr)
                    m_events->PostEvent(new vlm::CVideoFormatSelected(m_call, 0, width, height, kReportedFrameRate));
                // Set before the picture is queued, so the display thread already sees it when it
                // takes the first one.
                m_sizeKnown = true;
            }
        }
        m_receiveBuffer->PutReadyFrame(empty);
        // Cannot run dry: of three pictures the display thread holds at most one. If it lags, the
        // oldest picture not yet shown is reused.
        empty = m_receiveBuffer->GetEmptyFrame();
    }
}

void VideoStream::SendQueuedPicture()
{
    AVFrame* picture = m_sendBuffer->GetReadyFrame();
    if (picture == nullptr)
        return;
    int last = 0;
    while (!last) {
        size_t length = 0;
        uint32_t increment = 0;
        // A failure abandons the rest of this picture, but the loop still leads to PutEmptyFrame,
        // without which the next GetReadyFrame would throw.
        if (m_codec->Encode(m_packet, kPayloadLimit, length, increment, last, picture) != 0)
            break;
        // A zero increment keeps the timestamp, so payloads of one picture can share it; the
        // marker bit goes out on the last one.
        if (increment != 0)
            m_session.IncrementTimestamp(increment);
        m_session.SendPacket(m_packet, length, m_payloadType, last != 0, 0);
        if (last)
            ++m_picturesSent;
    }
    m_sendBuffer->PutEmptyFrame(picture);
}

void VideoStream::DisplayThread()
{
    do {
        AVFrame* picture = m_receiveBuffer->GetReadyFrame();
        // In a do-while, continue jumps to the condition, so an empty queue still waits in Pause
        // instead of spinning.
        if (picture == nullptr)
            continue;
        // Each picture with its own size: the peer may change it mid-call.
        if (m_sizeKnown.load() && m_frameCallback != nullptr)
            m_frameCallback(m_call, this, picture->width, picture->height, picture->data[0], picture->data[1],
                            picture->data[2], picture->linesize[0], picture->linesize[1], picture->linesize[2]);
        // From here on the stream thread may decode into this record, so the plane pointers given
        // to the callback hold only until it returns.
        m_receiveBuffer->PutEmptyFrame(picture);
    } while (Pause(m_stopDisplay));
}

}  // namespace VlmMedia
