// A call's video: H.263 pictures both ways over an RTP session of their own,
// with a stream thread that decodes and encodes and a display thread that
// hands decoded pictures to the application.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "core/engine_types.h"
#include "rtp/smart_rtp_session.h"
#include "video/cif_resolution.h"

class ApplEventQueue;
struct AVFrame;

namespace VlmMedia {

class CodecH263;
class FrameBuffer;

// Threads: the SIP side opens, starts, stops and closes the stream under
// m_controlMutex (then m_threadMutex around thread start and stop); the
// stream thread decodes and encodes; the display thread calls the frame
// callback; any thread may call SendFrame, which holds m_dataMutex.
// m_dataMutex also guards the codec and the frame buffers against Close.
// Lock order: control, then thread or data. The stream thread takes none of
// these; it uses the session's and the frame buffers' own locks. Each frame
// buffer has one producer and one consumer: SendFrame's caller to the
// stream thread, the stream thread to the display thread.
class VideoStream {
public:
    // The only codec a stream opens: H.263-1998 (RFC 4629).
    static constexpr int kCodecH263_1998 = 30;
    // The largest RTP payload sent: one packet fits an Ethernet MTU with room for SRTP.
    static constexpr size_t kPayloadLimit = 1350;
    // Both threads wake this often: fast enough for 30 pictures a second.
    static constexpr int kPollMs = 10;
    // Three pictures circulate per direction: one being filled, one being used, one waiting.
    static constexpr size_t kFrameSlots = 4;
    // The rate the format event reports, whatever the peer sends.
    static constexpr float kReportedFrameRate = 15.0f;
    // The first packet a started stream sends: opens NAT bindings before any picture exists.
    static constexpr uint8_t kWakeUpByte = 0x01;

    VideoStream(ApplEventQueue* events, uint64_t call, uint16_t localPort, uint32_t remoteAddress,
                uint16_t remotePort, int codecId, uint8_t payloadType, const CIFResolution& size, int bitRate,
                CallManagerVideoFrameFn frameCallback);
    VideoStream(const VideoStream&) = delete;
    VideoStream& operator=(const VideoStream&) = delete;
    ~VideoStream();

    // 0, or -2 when already open, the codec is not H.263-1998 or the RTP
    // session cannot be made on the local port.
    int Open();
    // 0 once both threads run; -2 when not open.
    int Start();
    void StopThreads();
    // Stops the threads, sends an RTCP BYE and ends the RTP session; the
    // codec and frame buffers stay until Close.
    void Stop();
    void Close();

    // Queues one camera picture: YUV 4:2:0, planes after each other without
    // gaps, of exactly the stream's picture size. 0 (also for a picture of
    // the wrong size, which is dropped, and when not open); -2 when its
    // memory cannot be had; -1 for no data.
    int SendFrame(const void* data, size_t size);

    bool IsOpen() const { return m_opened.load(); }
    bool IsRunning() const { return m_running.load(); }
    uint64_t GetCall() const { return m_call; }
    uint16_t GetLocalPort() const { return m_localPort; }
    // Tests and diagnostics.
    SmartRtpSession& Session() { return m_session; }
    uint64_t PicturesSent() const { return m_picturesSent.load(); }
    uint64_t PicturesDecoded() const { return m_picturesDecoded.load(); }

private:
    void StreamThread();
    void DisplayThread();
    // Waits kPollMs or until asked to stop; false when asked to stop.
    bool Pause(std::atomic<bool>& stop);
    void DecodeArrivals(AVFrame*& empty, bool& first);
    void SendQueuedPicture();

    ApplEventQueue* m_events;
    const uint64_t m_call;
    const uint16_t m_localPort;
    const uint32_t m_remoteAddress;
    const uint16_t m_remotePort;
    const uint8_t m_payloadType;
    const int m_codecId;
    const CIFResolution m_size;
    const int m_bitRate;
    const CallManagerVideoFrameFn m_frameCallback;

    std::atomic<bool> m_opened{false};
    std::atomic<bool> m_running{false};
    std::recursive_mutex m_controlMutex;
    std::recursive_mutex m_threadMutex;
    std::recursive_mutex m_dataMutex;

    SmartRtpSession m_session;
    std::unique_ptr<CodecH263> m_codec;
    std::unique_ptr<FrameBuffer> m_receiveBuffer;
    std::unique_ptr<FrameBuffer> m_sendBuffer;
    uint8_t m_packet[kPayloadLimit];

    std::thread m_streamThread;
    std::thread m_displayThread;
    std::atomic<bool> m_stopStream{false};
    std::atomic<bool> m_stopDisplay{false};
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    // Written once by the stream thread, read by the display thread.
    std::atomic<bool> m_sizeKnown{false};

    std::atomic<uint64_t> m_picturesSent{0};
    std::atomic<uint64_t> m_picturesDecoded{0};
};

}  // namespace VlmMedia
