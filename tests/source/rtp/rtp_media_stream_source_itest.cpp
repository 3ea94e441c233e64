// RTP media streams in real time on 127.0.0.1, checked on the wire by tshark:
// two PCMU streams with their RTCP, RFC 2833 telephone events, SRTP between
// two streams, and SRTP against baresip with its SRTP module.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <numeric>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "baresip_peer.h"
#include "codecs/codec_ulaw.h"
#include "hex_text.h"
#include "required_programs.h"
#include "rtp/rtp_packet.h"
#include "rtp/sdes_negotiation.h"
#include "sdp/sdp_crypto_attr.h"
#include "source/rtp/rtp_stream_test_support.h"
#include "test_ports.h"
#include "tshark_capture.h"

namespace {

using namespace VlmMedia;
using namespace rtp_stream_test;
using rtp_test::RawUdp;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// std::getline does not report an empty last field, so it is added by hand: "5004|5006|" gives
// "5004", "5006" and "". The tests index tshark's fields by position and check their number, and
// the last column is often empty. An empty text gives no parts.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        parts.push_back(part);
    // A trailing empty field is still a field.
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

// The sound device of a test: every 20 ms it hands each sending stream one
// frame of its signal and takes one block from each receiving stream.
struct Device {
    // Not owned: the stream and the signal must outlive RunDevices.
    RtpMediaStreamSource* stream = nullptr;
    const std::vector<int16_t>* signal = nullptr;  // null: captures nothing
    bool plays = false;
    // Starts with the first block that brought sound, then grows by one whole block per frame, so
    // an index in it is a time since that block.
    std::vector<int16_t> played;
};

// Blocks the caller for 20 ms per frame while the streams run on their own threads: 200 frames
// take about 4 seconds.
void RunDevices(std::vector<Device*> devices, int frames)
{
    // Deadlines are absolute, counted from here. A pass that runs late shortens the next sleep and
    // does not shift the frames after it, so the average stays at 50 frames a second.
    auto next = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame) {
        for (Device* d : devices) {
            // The block of this frame ends at (frame + 1) * kFrameSamples, so this bound keeps the
            // read inside the signal. When the signal runs out the device stops capturing but goes
            // on playing.
            if (d->signal && static_cast<size_t>(frame + 1) * kFrameSamples <= d->signal->size())
                d->stream->Write(reinterpret_cast<const uint8_t*>(&(*d->signal)[static_cast<size_t>(frame) * kFrameSamples]),
                                 kFrameBytes);
            if (d->plays) {
                // Zeroed first, so whatever Read leaves unfilled counts as silence.
                std::vector<int16_t> block(kFrameSamples, 0);
                uint32_t length = kFrameBytes;
                d->stream->Read(reinterpret_cast<uint8_t*>(block.data()), &length);
                // Empty reads are skipped only until the first sound. Later ones still add a
                // block, since leaving them out would shift everything after them and spoil the
                // correlation with the sent signal.
                if (length > 0 || !d->played.empty())
                    d->played.insert(d->played.end(), block.begin(), block.end());
            }
        }
        next += 20ms;
        std::this_thread::sleep_until(next);
    }
}

// How well the last second of `played` matches `sent`, `maxLag` samples either
// way: the best of several quarter-second windows. A receiver that drops or
// repeats a frame while the machine is loaded shifts the signal inside one
// window, not in all of them.
double PlayedMatch(const std::vector<int16_t>& sent, const std::vector<int16_t>& played, long maxLag,
                   long* lag = nullptr)
{
    // A quarter second at 8000 Hz. The windows start 10000, 8000, 6000 and 4000 samples before the
    // end, so they lie end to end without overlap.
    constexpr size_t kWindow = 2000;
    double best = 0.0;
    for (size_t back : {4000u, 6000u, 8000u, 10000u}) {
        // Without this check the unsigned subtraction below would wrap around. With fewer than
        // 4000 samples played, no window is tried, the result is 0 and `lag` is left as the caller
        // set it.
        if (back > played.size())
            continue;
        long windowLag = 0;
        const double match = BestCorrelation(sent, played, played.size() - back, kWindow, maxLag, &windowLag);
        // The lag reported belongs to the best window, not to the last one tried.
        if (match > best) {
            best = match;
            if (lag)
                *lag = windowLag;
        }
    }
    return best;
}

// Every 16-byte piece of the plaintext payloads of `signal` as PCMU frames.
std::set<Bytes> PlaintextPieces(const std::vector<int16_t>& signal)
{
    // The pieces are aligned within each payload, ten to a frame of 160 bytes; HoldsPlaintext
    // tries every offset on its side. Together they find any run of 31 clear payload bytes from
    // one frame, whatever header stands before it, because such a run contains a whole aligned
    // piece.
    std::set<Bytes> pieces;
    CodecUlaw codec;
    for (size_t at = 0; at + kFrameSamples <= signal.size(); at += kFrameSamples) {
        Bytes encoded(kFrameSamples);
        int samples = kFrameSamples, room = kFrameSamples;
        codec.Encode(samples, &signal[at], room, encoded.data());
        for (size_t i = 0; i + 16 <= encoded.size(); i += 16)
            pieces.emplace(encoded.begin() + static_cast<long>(i), encoded.begin() + static_cast<long>(i) + 16);
    }
    return pieces;
}

// True when a datagram holds one of the pieces at any offset.
bool HoldsPlaintext(const Bytes& datagram, const std::set<Bytes>& pieces)
{
    // A datagram shorter than 16 bytes does not enter the loop and counts as holding nothing. One
    // of 172 bytes is tried at offsets 0 to 156.
    for (size_t i = 0; i + 16 <= datagram.size(); ++i)
        if (pieces.count(Bytes(datagram.begin() + static_cast<long>(i), datagram.begin() + static_cast<long>(i) + 16)))
            return true;
    return false;
}

class RtpOnTheWire : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_PROGRAMS("tshark");
    }

    // Builds a capture filter such as "udp port 4000 or udp port 4001". Each term matches the
    // source or the destination port, so both directions are caught.
    static std::string PortFilter(std::initializer_list<int> ports)
    {
        std::string filter;
        for (int port : ports)
            filter += (filter.empty() ? "udp port " : " or udp port ") + std::to_string(port);
        return filter;
    }

    TempDir dir;
};

// The ports are known once the pair is open, so the order is: open, start the capture, start the
// streams. The capture then holds the streams from their first packet.
TEST_F(RtpOnTheWire, TwoPcmuStreamsAndTheirRtcpDecodeCleanly)
{
    CodecUlaw codecA, codecB;
    StreamPair pair;
    ASSERT_TRUE(OpenPair(codecA, codecB, {}, {}, pair));
    const int a = pair.portA, b = pair.portB;
    TsharkCapture capture(dir.File("pcmu.pcap"));
    ASSERT_TRUE(capture.Start(PortFilter({a, a + 1, b, b + 1})));
    pair.a->Start();
    pair.b->Start();
    // 200 frames of 160 samples, the same four seconds that RunDevices runs, so capture does not
    // dry up before the end.
    const std::vector<int16_t> toneA = Tone(kFrameSamples * 200, 440.0), toneB = Tone(kFrameSamples * 200, 1000.0);
    Device deviceA{pair.a.get(), &toneA, true, {}}, deviceB{pair.b.get(), &toneB, true, {}};
    // Four seconds: long enough for the first RTCP reports (2.5 s on average).
    RunDevices({&deviceA, &deviceB}, 200);
    const uint32_t ssrcA = pair.a->GetSession().GetLocalSsrc(), ssrcB = pair.b->GetSession().GetLocalSsrc();
    // Closing sends the BYE that is checked below, so the capture has to run until both streams
    // are closed.
    pair.a->Close();
    pair.b->Close();
    capture.Stop();

    // The ports are picked at run time, so -d tells tshark which carry RTP and which RTCP. The
    // order of the -e options fixes the indices used below: 0 source port, 2 time, 3 UDP length, 4
    // payload type, 5 SSRC, 6 sequence, 7 timestamp, 8 RTCP types, 9 malformed.
    const std::vector<std::string> lines = capture.Decode(
        {"-d", "udp.port==" + std::to_string(a) + ",rtp", "-d", "udp.port==" + std::to_string(b) + ",rtp", "-d",
         "udp.port==" + std::to_string(a + 1) + ",rtcp", "-d", "udp.port==" + std::to_string(b + 1) + ",rtcp", "-T",
         "fields", "-E", "separator=|", "-e", "udp.srcport", "-e", "udp.dstport", "-e", "frame.time_relative", "-e",
         "udp.length", "-e", "rtp.p_type", "-e", "rtp.ssrc", "-e", "rtp.seq", "-e", "rtp.timestamp", "-e", "rtcp.pt",
         "-e", "_ws.malformed", "-e", "_ws.expert.severity"});
    ASSERT_FALSE(lines.empty());
    struct Direction {
        std::vector<double> times;
        std::vector<long> sequences, timestamps;
        std::set<std::string> ssrcs, types, lengths;
        std::set<std::string> rtcpTypes;
    };
    // RTP and RTCP of one stream leave from different ports, so they land in separate entries: a
    // and a + 1, b and b + 1.
    std::map<int, Direction> from;  // by source port
    for (const std::string& line : lines) {
        const std::vector<std::string> f = Split(line, '|');
        ASSERT_GE(f.size(), 11u) << line;
        EXPECT_TRUE(f[9].empty()) << "malformed: " << line;
        const int source = std::stoi(f[0]);
        Direction& d = from[source];
        // An RTP packet has a payload type and no RTCP type. A compound RTCP datagram lists its
        // packet types in one field, as in "200,202", which is split at the commas.
        if (!f[4].empty()) {
            d.times.push_back(std::stod(f[2]));
            d.lengths.insert(f[3]);
            d.types.insert(f[4]);
            d.ssrcs.insert(f[5]);
            d.sequences.push_back(std::stol(f[6]));
            d.timestamps.push_back(std::stol(f[7]));
        } else if (!f[8].empty()) {
            for (const std::string& type : Split(f[8], ','))
                d.rtcpTypes.insert(type);
        }
    }
    for (const auto& [port, ssrc] : {std::pair<int, uint32_t>{a, ssrcA}, std::pair<int, uint32_t>{b, ssrcB}}) {
        SCOPED_TRACE(port);
        // A port that sent nothing gets an empty entry here and fails the next check. The
        // reference stays valid when from[port + 1] adds an entry, as std::map does not move its
        // elements.
        const Direction& rtp = from[port];
        // Besides leaving room for a slow machine, this ensures that front() and back() exist for
        // the rate. The rate counts gaps, not packets: 200 packets span 199 gaps, 3.98 s, which
        // gives 50.
        ASSERT_GT(rtp.times.size(), 150u);
        // 50 packets a second.
        const double rate = static_cast<double>(rtp.times.size() - 1) / (rtp.times.back() - rtp.times.front());
        EXPECT_NEAR(rate, 50.0, 3.0);
        EXPECT_EQ(rtp.lengths, std::set<std::string>{"180"}) << "8 + 12 + 160 bytes";
        EXPECT_EQ(rtp.types, std::set<std::string>{"0"});
        ASSERT_EQ(rtp.ssrcs.size(), 1u);
        // tshark prints the SSRC in hexadecimal with a 0x prefix, which base 16 accepts.
        EXPECT_EQ(std::stoul(*rtp.ssrcs.begin(), nullptr, 16), ssrc);
        for (size_t i = 1; i < rtp.sequences.size(); ++i) {
            // Both counters start anywhere and may wrap during the test, so the differences are
            // taken modulo their size: from 65535 to 0 is (0 - 65535 + 65536) % 65536 = 1. The
            // timestamp line does the same with 2^32 and so needs a 64-bit long.
            EXPECT_EQ((rtp.sequences[i] - rtp.sequences[i - 1] + 65536) % 65536, 1) << i;
            EXPECT_EQ((rtp.timestamps[i] - rtp.timestamps[i - 1] + (1L << 32)) % (1L << 32), 160) << i;
        }
        // RTCP from the next port: sender reports with the CNAME, and the BYE at the end.
        const Direction& rtcp = from[port + 1];
        EXPECT_TRUE(rtcp.rtcpTypes.count("200")) << "SR";
        EXPECT_TRUE(rtcp.rtcpTypes.count("202")) << "SDES";
        EXPECT_TRUE(rtcp.rtcpTypes.count("203")) << "BYE";
    }
    // Both heard each other.
    EXPECT_GT(deviceA.played.size(), 100u * kFrameSamples);
    // Half of the 200 frames is enough: the first reads stay empty while the jitter buffer fills,
    // and they are not counted.
    EXPECT_GT(deviceB.played.size(), 100u * kFrameSamples);
}

TEST_F(RtpOnTheWire, TelephoneEventOfAKeyHeld120MsDecodes)
{
    CodecUlaw codec;
    // Gives the stream a bound port to send to. Nothing reads from it; the packets are judged from
    // the capture.
    RawUdp sink(static_cast<uint16_t>(FreeUdpPort()));
    ASSERT_TRUE(sink.Ok());
    auto stream = OpenStream(codec, sink.Port(), {.direction = 1});
    ASSERT_TRUE(stream);
    TsharkCapture capture(dir.File("event.pcap"));
    ASSERT_TRUE(capture.Start(PortFilter({sink.Port()})));
    stream->Start();
    // 800 ms of audio, so the key pressed at 200 ms and held for 120 ms has audio before and after
    // it.
    const std::vector<int16_t> tone = Tone(kFrameSamples * 40, 440.0);
    Device device{stream.get(), &tone, false, {}};
    // SendDtmf comes from a second thread while the device is writing, as a key press does in a
    // call. No ASSERT may stand between here and the join: it would return from the test, and
    // destroying a joinable thread ends the program.
    std::thread key([&] {
        std::this_thread::sleep_for(200ms);
        stream->SendDtmf(11, 120);  // "#"
    });
    RunDevices({&device}, 40);
    key.join();
    stream->Close();
    capture.Stop();

    const std::vector<std::string> lines = capture.Decode(
        {"-d", "udp.port==" + std::to_string(sink.Port()) + ",rtp", "-d", "rtp.pt==101,rtpevent", "-Y",
         "rtpevent", "-T", "fields", "-E", "separator=|", "-e", "rtp.marker", "-e", "rtp.timestamp", "-e",
         "rtpevent.event_id", "-e", "rtpevent.end_of_event", "-e", "rtpevent.volume", "-e", "rtpevent.duration",
         "-e", "_ws.malformed"});
    ASSERT_EQ(lines.size(), 8u);
    // 120 ms are 960 samples, six steps of 160. The first five packets report the growing
    // duration; the last, with the end bit set, is sent three times. That makes 5 + 3 = 8 packets,
    // with the end bit from index 5 on.
    const char* durations[] = {"160", "320", "480", "640", "800", "960", "960", "960"};
    std::set<std::string> timestamps;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const std::vector<std::string> f = Split(lines[i], '|');
        ASSERT_EQ(f.size(), 7u);
        EXPECT_EQ(f[0], i == 0 ? "1" : "0") << "the marker starts the event";
        timestamps.insert(f[1]);
        EXPECT_EQ(f[2], "11");
        EXPECT_EQ(f[3], i >= 5 ? "1" : "0");
        EXPECT_EQ(f[4], "10");
        EXPECT_EQ(f[5], durations[i]);
        EXPECT_TRUE(f[6].empty()) << "malformed";
    }
    EXPECT_EQ(timestamps.size(), 1u) << "one timestamp for the whole event";
}

TEST_F(RtpOnTheWire, SrtpBetweenTwoStreamsCarriesNoPlaintext)
{
    // For AES_CM_128 these 30 bytes are a 16-byte master key followed by a 14-byte salt. The two
    // keys run from 3 to 32 and from 77 to 106, so they have no byte in common.
    Bytes keyA(30), keyB(30);
    std::iota(keyA.begin(), keyA.end(), uint8_t{3});
    std::iota(keyB.begin(), keyB.end(), uint8_t{77});
    CodecUlaw codecA, codecB;
    StreamPair pair;
    // The keys are crossed: what one side protects with is what the other unprotects with.
    ASSERT_TRUE(OpenPair(codecA, codecB, {.srtp = true, .tagLength = 10, .localKey = keyA.data(), .remoteKey = keyB.data()},
                         {.srtp = true, .tagLength = 10, .localKey = keyB.data(), .remoteKey = keyA.data()}, pair));
    const int a = pair.portA, b = pair.portB;
    TsharkCapture capture(dir.File("srtp.pcap"));
    ASSERT_TRUE(capture.Start(PortFilter({a, a + 1, b, b + 1})));

    // Plain RTP before the peer speaks: it fails authentication and latches nothing.
    RawUdp intruder;
    for (uint16_t seq = 0; seq < 5; ++seq) {
        Bytes plain(12 + 160, 0x55);
        RtpPacket::WriteHeader(plain.data(), plain.size(), false, 0, seq, seq * 160u, 0xFEED);
        ASSERT_TRUE(intruder.SendTo(static_cast<uint16_t>(b), plain));
    }
    RtpTransmitter& receiving = pair.b->GetSession().GetTransmitter();
    // The opened session receives on a thread of its own, before Start, so the test has to wait
    // for the count. The lambda turns "five failures seen" into the one packet that WaitForPackets
    // waits for, for up to 3 seconds.
    ASSERT_EQ(rtp_test::WaitForPackets([&] { return receiving.GetUnprotectFailures() >= 5 ? size_t{1} : size_t{0}; }, 1,
                                       3000),
              1u);
    // This must be checked before stream A starts, since its first valid packets move the state
    // on.
    EXPECT_EQ(pair.b->GetSession().GetTrackingState(), SmartRtpSession::kExpectingFirst);

    pair.a->Start();
    pair.b->Start();
    // A warble, not a steady tone: a steady tone would match itself again after every period, and
    // a correlation could not tell the right lag from a wrong one.
    const std::vector<int16_t> signal = Warble(kFrameSamples * 150);
    Device deviceA{pair.a.get(), &signal, false, {}}, deviceB{pair.b.get(), nullptr, true, {}};
    RunDevices({&deviceA, &deviceB}, 150);
    EXPECT_EQ(pair.b->GetSession().GetTrackingState(), SmartRtpSession::kLocked);
    pair.a->Close();
    pair.b->Close();
    capture.Stop();

    const std::vector<std::string> lines =
        capture.Decode({"-T", "fields", "-E", "separator=|", "-e", "udp.srcport", "-e", "udp.dstport", "-e", "udp.payload"});
    const std::set<Bytes> pieces = PlaintextPieces(signal);
    size_t rtpFromA = 0, wrongSize = 0, clear = 0, rtcp = 0;
    for (const std::string& line : lines) {
        const std::vector<std::string> f = Split(line, '|');
        ASSERT_EQ(f.size(), 3u);
        const Bytes payload = BytesFromHex(f[2]);
        if (HoldsPlaintext(payload, pieces))
            ++clear;
        // The filter also catches the five plain packets sent to port b. They come from another
        // port, so they are not counted here, where their 172 bytes would look like a wrong size.
        if (std::stoi(f[0]) == a && std::stoi(f[1]) == b) {
            ++rtpFromA;
            if (payload.size() != 182)
                ++wrongSize;
        }
        if (std::stoi(f[0]) == a + 1 || std::stoi(f[0]) == b + 1)
            ++rtcp;
    }
    EXPECT_GT(rtpFromA, 100u);
    EXPECT_EQ(wrongSize, 0u) << "172 bytes of RTP and the 10-byte tag";
    EXPECT_EQ(clear, 0u);
    EXPECT_GT(rtcp, 0u);
    // Still exactly the five plain packets, so every SRTP packet from A passed authentication. The
    // reference remains valid after Close because the pair still owns the stream.
    EXPECT_EQ(receiving.GetUnprotectFailures(), 5u);
    ASSERT_GT(deviceB.played.size(), 8000u);
    // The lag may reach 4000 samples, half a second, to cover the jitter buffer's delay and the
    // skipped empty reads.
    EXPECT_GT(PlayedMatch(signal, deviceB.played, 4000), 0.9);
}

// A SIP user agent just big enough to call baresip once: INVITE, ACK, BYE.
class MiniUac {
public:
    struct Answer {
        int status = 0;
        std::string toTag;
        std::string body;
    };

    bool Ok() const { return m_socket.Ok(); }

    // Sends the offer and reads until a final status, 200 or above, taking at most 20 datagrams or
    // one-second timeouts. Provisional answers such as 180 keep the loop going, and their tag or
    // body is replaced if a later answer has one. A status of 0 means that nobody answered.
    Answer Invite(int peerPort, const std::string& sdp)
    {
        // Set before anything is sent: Request and Send both read it.
        m_peerPort = peerPort;
        Send(Request("INVITE", 1, "", "Content-Type: application/sdp\r\n", sdp));
        Answer answer;
        for (int i = 0; i < 20 && answer.status < 200; ++i) {
            const Bytes datagram = m_socket.Receive(1000);
            if (datagram.empty())
                continue;
            const std::string text(datagram.begin(), datagram.end());
            if (text.rfind("SIP/2.0 ", 0) != 0)
                continue;
            // "SIP/2.0 " is 8 characters long, so the three digits of the status start at index 8.
            answer.status = std::stoi(text.substr(8, 3));
            std::smatch m;
            // The leading line break ties the match to a header line of its own, and the tag ends
            // at a semicolon, a bracket or the end of the line.
            if (std::regex_search(text, m, std::regex("\r\nTo:[^\r]*;tag=([^;\r>]+)", std::regex::icase)))
                answer.toTag = m[1];
            const size_t body = text.find("\r\n\r\n");
            if (body != std::string::npos)
                answer.body = text.substr(body + 4);
        }
        // The ACK and the BYE must carry the peer's tag, or they would not belong to the dialog
        // that the answer opened.
        m_toTag = answer.toTag;
        if (answer.status >= 200)
            Send(Request("ACK", 1, m_toTag, "", ""));
        return answer;
    }

    // Needs an Invite before it, for the port and the tag. CSeq moves on to 2 because this is a
    // new request, while the ACK repeats the INVITE's 1. The reply is not awaited.
    void Bye() { Send(Request("BYE", 2, m_toTag, "", "")); }

private:
    // The From tag and the Call-ID are the same in each request of one object, which keeps INVITE,
    // ACK and BYE in one call. The branch includes the method and CSeq, so it differs for each of
    // the three; its z9hG4bK prefix is required by SIP.
    std::string Request(const std::string& method, int cseq, const std::string& toTag, const std::string& extra,
                        const std::string& body)
    {
        const std::string self = "127.0.0.1:" + std::to_string(m_socket.Port());
        std::ostringstream out;
        out << method << " sip:bob@127.0.0.1:" << m_peerPort << " SIP/2.0\r\n"
            << "Via: SIP/2.0/UDP " << self << ";branch=z9hG4bK-kqrtp-" << method << cseq << ";rport\r\n"
            << "Max-Forwards: 70\r\n"
            << "From: <sip:alice@" << self << ">;tag=kqrtp1\r\n"
            << "To: <sip:bob@127.0.0.1:" << m_peerPort << ">" << (toTag.empty() ? "" : ";tag=" + toTag) << "\r\n"
            << "Call-ID: kqrtp-" << m_socket.Port() << "@127.0.0.1\r\n"
            << "CSeq: " << cseq << " " << method << "\r\n"
            << "Contact: <sip:alice@" << self << ">\r\n"
            << extra << "Content-Length: " << body.size() << "\r\n\r\n"
            << body;
        return out.str();
    }

    void Send(const std::string& text) { m_socket.SendTo(static_cast<uint16_t>(m_peerPort), Bytes(text.begin(), text.end())); }

    RawUdp m_socket{static_cast<uint16_t>(FreeUdpPort())};
    int m_peerPort = 0;
    std::string m_toTag;
};

// Returns the crypto attributes without "a=crypto:", the form Format() gives for our own lines, so
// that both lists can go into ParseSdesNegotiation.
std::vector<std::string> CryptoLines(const std::string& sdp)
{
    std::vector<std::string> lines;
    std::istringstream in(sdp);
    for (std::string line; std::getline(in, line);) {
        // getline splits at the line feed and leaves the carriage return, which would otherwise
        // end up behind the key.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("a=crypto:", 0) == 0)
            lines.push_back(line.substr(9));
    }
    return lines;
}

TEST_F(RtpOnTheWire, SrtpAgainstBaresipEchoesTheToneBack)
{
    REQUIRE_PROGRAMS("baresip");
    // baresip answers on its own and plays what it receives back into its
    // microphone (its audio bridge joins player and source).
    BaresipPeer bob;
    BaresipPeer::Options options;
    options.mediaEncryption = "srtp-mand";
    const int sipPort = FreeUdpPort();
    ASSERT_TRUE(bob.Start(sipPort, options));
    // The INVITE is sent just once, so baresip must be listening before it goes out.
    ASSERT_TRUE(bob.WaitForOutput("baresip is ready", 10s)) << bob.Output();

    // Our offer: the two suites, each line with our key.
    SdpCryptoAttr::Key key;
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::vector<std::string> ours = {SdpCryptoAttr(1, SdpCryptoAttr::AES_CM_128_HMAC_SHA1_80, key.data()).Format(),
                                           SdpCryptoAttr(2, SdpCryptoAttr::AES_CM_128_HMAC_SHA1_32, key.data()).Format()};
    uint16_t mediaPort = 0;
    // The offer has to name a port before the stream exists. Both sockets of a trial close at the
    // end of the pass, which leaves the pair free for the stream to bind later. After 50 failed
    // trials mediaPort is still 0.
    for (int attempt = 0; attempt < 50 && mediaPort == 0; ++attempt) {
        const uint16_t port = rtp_test::PickEvenPort();
        RawUdp rtp(port), rtcp(static_cast<uint16_t>(port + 1));
        if (rtp.Ok() && rtcp.Ok())
            mediaPort = port;
    }
    ASSERT_NE(mediaPort, 0);
    std::ostringstream sdp;
    sdp << "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        << "m=audio " << mediaPort << " RTP/SAVP 0\r\na=rtpmap:0 PCMU/8000\r\na=ptime:20\r\na=sendrecv\r\n";
    for (const std::string& line : ours)
        sdp << "a=crypto:" << line << "\r\n";

    MiniUac uac;
    ASSERT_TRUE(uac.Ok());
    const MiniUac::Answer answer = uac.Invite(sipPort, sdp.str());
    ASSERT_EQ(answer.status, 200) << bob.Output();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(answer.body, m, std::regex("m=audio (\\d+) RTP/SAVP"))) << answer.body;
    const uint16_t peerPort = static_cast<uint16_t>(std::stoi(m[1]));
    SdpCryptoAttr local, peer;
    // From here `peer` supplies what the stream needs from the answer: baresip's key and the
    // length of the authentication tag, 10 bytes for the 80-bit suite or 4 for the 32-bit one.
    ASSERT_TRUE(ParseSdesNegotiation(ours, CryptoLines(answer.body), local, peer)) << answer.body;
    ASSERT_GT(peer.GetTagLength(), 0);

    TsharkCapture capture(dir.File("baresip.pcap"));
    // The peer's media port is known only from its answer, so the capture cannot start earlier.
    ASSERT_TRUE(capture.Start(PortFilter({mediaPort, peerPort})));
    CodecUlaw codec;
    // MakeStream takes the port as given; it has to be the one named in the offer, as baresip
    // sends there.
    auto stream = MakeStream(codec, mediaPort, peerPort,
                             {.srtp = true, .tagLength = peer.GetTagLength(), .localKey = key.data(),
                              .remoteKey = peer.GetKey().data()});
    ASSERT_EQ(stream->Open(), 0);
    // Plain RTP from elsewhere: dropped before it is looked at.
    RawUdp intruder;
    for (uint16_t seq = 0; seq < 5; ++seq) {
        Bytes plain(12 + 160, 0x55);
        RtpPacket::WriteHeader(plain.data(), plain.size(), false, 0, seq, seq * 160u, 0xFEED);
        intruder.SendTo(mediaPort, plain);
    }
    stream->Start();
    const std::vector<int16_t> signal = Warble(kFrameSamples * 200);
    Device device{stream.get(), &signal, true, {}};
    RunDevices({&device}, 200);
    // The call is ended while the capture still runs, and the stream closes before the capture
    // stops.
    uac.Bye();
    stream->Close();
    capture.Stop();

    // At least five, not exactly five as between our own streams: the test vouches for the packets
    // it injected and leaves room for others that fail.
    EXPECT_GE(stream->GetSession().GetTransmitter().GetUnprotectFailures(), 5u);
    const std::vector<std::string> lines =
        capture.Decode({"-T", "fields", "-E", "separator=|", "-e", "udp.srcport", "-e", "udp.payload"});
    const std::set<Bytes> pieces = PlaintextPieces(signal);
    size_t fromBaresip = 0, clear = 0;
    for (const std::string& line : lines) {
        const std::vector<std::string> f = Split(line, '|');
        ASSERT_EQ(f.size(), 2u);
        if (std::stoi(f[0]) == peerPort)
            ++fromBaresip;
        // Datagrams of both directions are searched, so the audio must be hidden on its way out
        // and in the echo.
        if (HoldsPlaintext(BytesFromHex(f[1]), pieces))
            ++clear;
    }
    EXPECT_GT(fromBaresip, 50u) << bob.Output();
    EXPECT_EQ(clear, 0u);
    // What comes back is what we sent, some time later.
    ASSERT_GT(device.played.size(), 16000u) << bob.Output();
    long lag = 0;
    // The sound travels to baresip and back through the buffers of both ends, so the search allows
    // a full second of lag, twice that of the one-way test, and a slightly lower match is
    // accepted.
    const double match = PlayedMatch(signal, device.played, 8000, &lag);
    EXPECT_GT(match, 0.8) << "lag " << lag;
}

}  // namespace
