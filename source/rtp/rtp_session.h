// One RTP session (RFC 3550): our SSRC, sequence and timestamps, the table of
// remote sources with their reception statistics, and RTCP sender and
// receiver reports, SDES and BYE at the RFC's intervals.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtp/rtp_address.h"
#include "rtp/rtp_transmitter.h"

namespace VlmMedia {

struct RtcpCompound;

struct RtpSessionParams {
    // Seconds per RTP timestamp unit: 1 / the media clock rate.
    double ownTimestampUnit = 1.0 / 8000.0;
    // Session bandwidth in bytes per second that RTCP takes its 5 % of: a
    // 64 kbit/s voice stream with its IP, UDP and RTP headers.
    double sessionBandwidth = 10000.0;
};

// One received data packet with its payload copied out of the datagram.
struct RtpReceivedPacket {
    uint32_t ssrc = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint8_t payloadType = 0;
    bool marker = false;
    // When the datagram reached the socket, in milliseconds of the steady clock.
    int64_t arrivalMs = 0;
    std::vector<uint8_t> payload;
    RtpAddress from;
};

// What OnNewSource learns of a source.
struct RtpSourceInfo {
    uint32_t ssrc = 0;
    RtpAddress rtpAddress;
    // When its first packet arrived, in milliseconds of the steady clock.
    int64_t arrivalMs = 0;
};

// Threads: the session's own poll thread, or the owner's threads through
// Service (or ServiceReports and TakeRtpDatagrams), receive datagrams into the source table and
// send RTCP; the stream thread sends RTP and takes received packets; the
// owner creates and destroys the session while neither of its other
// operations runs. m_receiveMutex makes each taking-in (and report) one step;
// m_sendMutex guards the sending state (sequence, timestamp, defaults, sender
// counts); m_sourcesMutex guards the source table. Lock order: m_receiveMutex
// before m_sendMutex or m_sourcesMutex, those before the transmitter's lock;
// m_sendMutex and m_sourcesMutex are never held together. OnNewSource runs on
// the receiving thread under m_receiveMutex alone.
class RtpSession {
public:
    // At most this many validated packets wait per source for the stream
    // thread (two seconds of 20 ms frames); the oldest are dropped beyond it.
    static constexpr size_t kMaxQueuedPackets = 100;
    // Sources whose packets must arrive in sequence before they count as
    // valid (RFC 3550 A.1).
    static constexpr int kMinSequential = 2;
    // A call has one peer; a flood of made-up SSRCs must not grow the table without bound.
    static constexpr size_t kMaxSources = 32;
    // Payload buffers kept by RefillPackets at most.
    static constexpr size_t kSparePayloads = 8;

    RtpSession();
    RtpSession(const RtpSession&) = delete;
    RtpSession& operator=(const RtpSession&) = delete;
    virtual ~RtpSession();

    // Opens the sockets on `portBase` and `portBase` + 1, draws a random
    // SSRC, sequence number and timestamp and, with `ownThread`, starts the
    // poll thread; without, the owner calls Service from a thread of its own.
    // 0, or -1 when the sockets cannot be opened (or already created).
    int Create(const RtpSessionParams& params, uint16_t portBase, bool ownThread = true);
    // What the poll thread does once: waits up to `maxWaitMs` (at most until
    // the next report is due) for datagrams, takes them in and sends the
    // report when due. Returns the datagrams taken. For a session created
    // without its own thread, on one thread at a time. Without
    // `wakeOnDatagrams` it sleeps the whole wait (or until Interrupt) and
    // takes what came meanwhile at its end, each datagram with the time it
    // arrived, so the reports' jitter is what it would be when woken for each.
    int Service(int maxWaitMs, bool wakeOnDatagrams = true);
    // Service for a session whose RTP datagrams another thread takes in with
    // TakeRtpDatagrams: only an RTCP datagram (or Interrupt) ends the wait,
    // and only the RTCP socket is read.
    int ServiceReports(int maxWaitMs);
    // Takes in the RTP datagrams that are there without waiting (their
    // arrival times kept) and sends no report; for a session created without
    // its own thread, from any thread beside the one in ServiceReports.
    int TakeRtpDatagrams();
    // Ends a wait in Service at once (any thread).
    void Interrupt() { m_transmitter.AbortWait(); }
    // Stops the poll thread, sends a BYE (with the last report and our
    // CNAME) at once when `reason` may be sent, and closes the sockets.
    // The wait is not used: the BYE leaves immediately (a small session
    // needs no BYE reconsideration, RFC 3550 section 6.3.7).
    void BYEDestroy(int waitMs, const std::string& reason);
    // Like BYEDestroy without a BYE.
    void Destroy();
    bool IsActive() const { return m_created; }

    RtpTransmitter& GetTransmitter() { return m_transmitter; }
    uint32_t GetLocalSsrc() const { return m_ssrc; }
    const std::string& GetCname() const { return m_cname; }

    int AddDestination(const RtpAddress& address);
    void SetReceiveMode(RtpTransmitter::ReceiveMode mode) { m_transmitter.SetReceiveMode(mode); }
    void AddToAcceptList(const RtpAddress& address) { m_transmitter.AddToAcceptList(address); }
    void ClearAcceptList() { m_transmitter.ClearAcceptList(); }

    void SetDefaultPayloadType(uint8_t payloadType);
    void SetDefaultMark(bool marker);
    void SetDefaultTimestampIncrement(uint32_t increment);

    // Sends one packet with the current sequence number and timestamp, then
    // advances the sequence by one and the timestamp by the increment.
    // 0, or -1 when not created, too long or not sent.
    int SendPacket(const void* payload, size_t length);
    int SendPacket(const void* payload, size_t length, uint8_t payloadType, bool marker, uint32_t timestampIncrement);
    int IncrementTimestamp(uint32_t increment);
    int IncrementTimestampDefault();

    // Moves every validated packet waiting in the source table to `out`,
    // source by source in arrival order. Returns how many.
    size_t TakePackets(std::vector<RtpReceivedPacket>& out);
    // TakePackets into `packets` after emptying it: the taker is done with
    // the packets it holds, and a few of their payload buffers are kept, so
    // that the next packets' payloads are copied into those rather than into
    // new ones from the heap. Returns how many were taken.
    size_t RefillPackets(std::vector<RtpReceivedPacket>& packets);
    // Called on the poll thread whenever a validated packet waits to be
    // taken, so that the taker can sleep until then. Set while the session
    // is not created (no poll thread runs); null: nobody is told.
    void SetPacketListener(std::function<void()> listener);

    // Statistics for tests and diagnostics.
    uint32_t GetPacketsSent();
    size_t GetSourceCount();
    uint64_t GetRtcpSent() const { return m_rtcpSent.load(); }
    uint64_t GetRtcpReceived() const { return m_rtcpReceived.load(); }
    // RTP datagrams that passed the transport and were read (stored or not).
    uint64_t GetRtpReceived() const { return m_rtpReceived.load(); }
    // A source's interarrival jitter as the reports carry it (timestamp units); -1 for an unknown source.
    double GetJitter(uint32_t ssrc);

protected:
    // A source sent its first data packet (poll thread, no session lock).
    // Default: nothing.
    virtual void OnNewSource(const RtpSourceInfo& source);

private:
    struct Source {
        uint32_t ssrc = 0;
        RtpAddress rtpAddress;
        bool hasRtpAddress = false;
        bool validated = false;
        // RFC 3550 A.1 sequence state.
        uint16_t maxSeq = 0;
        uint32_t cycles = 0;
        uint32_t baseSeq = 0;
        uint32_t badSeq = 0;
        int probation = 0;
        uint32_t received = 0;
        uint32_t expectedPrior = 0;
        uint32_t receivedPrior = 0;
        // RFC 3550 A.8 interarrival jitter, in timestamp units.
        int64_t transit = 0;
        bool hasTransit = false;
        double jitter = 0.0;
        // The last SR: middle 32 bits of its NTP time and when it came.
        uint32_t lastSr = 0;
        int64_t lastSrMs = 0;
        bool hasSr = false;
        bool heardSinceReport = false;
        int64_t lastRtpMs = 0;
        int64_t lastHeardMs = 0;
        std::string cname;
        std::deque<RtpReceivedPacket> probationQueue;
        // Emptied by each take, keeping its room: a steady stream needs no new memory for it.
        std::vector<RtpReceivedPacket> packets;
    };

    void Run();
    // Hands each datagram read to OnDatagram.
    RtpTransmitter::Receiver Receiver();
    int ServiceWith(int maxWaitMs, RtpTransmitter::WaitFor wakeOn);
    // TakePackets' work, under m_sourcesMutex.
    size_t TakeLocked(std::vector<RtpReceivedPacket>& out);
    // Whether a packet with this payload may be sent at all.
    bool CanSend(const void* payload, size_t length) const;
    // SendPacket's work, under m_sendMutex.
    int SendLocked(const void* payload, size_t length, uint8_t payloadType, bool marker, uint32_t timestampIncrement);
    void OnDatagram(bool rtcp, uint8_t* data, size_t size, const RtpAddress& from, int64_t arrivalMs);
    void OnRtp(const uint8_t* data, size_t size, const RtpAddress& from, int64_t nowMs);
    void OnRtcp(const uint8_t* data, size_t size, int64_t nowMs);
    // RFC 3550 A.1; true when the packet counts.
    static bool UpdateSequence(Source& source, uint16_t seq);
    static void InitSequence(Source& source, uint16_t seq);

    // RFC 3550 A.7 with the session's bandwidth; in milliseconds.
    double ComputeInterval(bool initial, bool randomise);
    void OnRtcpTimer(int64_t nowMs);
    // Builds SR or RR, SDES, and a BYE when `bye`; returns the bytes written.
    size_t BuildCompound(uint8_t* buffer, size_t capacity, bool bye, const std::string& reason, int64_t nowMs);
    void SendCompound(bool bye, const std::string& reason);
    void TimeOutSources(int64_t nowMs);
    void StopThread();

    static int64_t NowMs();

    RtpTransmitter m_transmitter;
    RtpSessionParams m_params;
    bool m_created = false;
    uint32_t m_ssrc = 0;
    std::string m_cname;
    uint32_t m_clockRate = 8000;

    std::mutex m_sendMutex;
    uint16_t m_sequence = 0;
    uint32_t m_timestamp = 0;
    uint8_t m_defaultPayloadType = 0;
    bool m_defaultMark = false;
    uint32_t m_defaultIncrement = 0;
    uint32_t m_packetsSent = 0;
    uint32_t m_octetsSent = 0;
    uint32_t m_lastSentTimestamp = 0;
    int64_t m_lastSendMs = 0;
    bool m_haveSent = false;

    std::mutex m_sourcesMutex;
    std::map<uint32_t, Source> m_sources;
    // Under m_sourcesMutex: payload buffers handed back, the first m_spareCount.
    std::array<std::vector<uint8_t>, kSparePayloads> m_sparePayloads;
    size_t m_spareCount = 0;
    // Set by the owner while no poll thread runs, called by the poll thread.
    std::function<void()> m_packetListener;

    // Held while datagrams are taken in and reports sent (never during the
    // wait), so ServiceReports and TakeRtpDatagrams may run on two threads; taken
    // before the other session locks.
    std::mutex m_receiveMutex;
    // RTCP timing, under m_receiveMutex (and the owner's after the threads ended).
    int64_t m_lastRtcpMs = 0;
    int64_t m_nextRtcpMs = 0;
    double m_averageRtcpSize = 0.0;
    bool m_initial = true;
    double m_lastIntervalMs = 0.0;

    std::atomic<bool> m_running{false};
    bool m_ownThread = true;  // set by Create before the thread starts
    std::thread m_thread;
    std::atomic<uint64_t> m_rtcpSent{0};
    std::atomic<uint64_t> m_rtcpReceived{0};
    std::atomic<uint64_t> m_rtpReceived{0};
};

}  // namespace VlmMedia
