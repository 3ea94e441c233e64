// The engine started in the test process, reached through its table, with an
// IAX2 peer (our registrar and call peer on the core) in a process of its own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/engine_core.h"
#include "codecs/audio_codecs.h"
#include "engine_fixture.h"
#include "iax/iax_call.h"
#include "iax/iax_call_manager.h"
#include "iax/iax_media_stream_source.h"
#include "iax/iax_session.h"
#include "iax/iax_user.h"
#include "source/iax/iax_peer_program.h"
#include "required_programs.h"
#include "test_ports.h"
#include "tshark_capture.h"

namespace iaxtest {

using namespace std::chrono_literals;

// The engine, started with the IAX2 socket on a free port, and one IAX2 peer.
class IaxEngineFixture : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        iaxPort = FreeUdpPort();
        ASSERT_EQ(Start(0, iaxPort), 0);
        iaxPort = Engine().iax->GetPort();
        ASSERT_TRUE(peer.Launch(dir)) << "the IAX2 peer program did not start";
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "peer said:\n" << peer.Transcript();
        EngineFixture::TearDown();
        peer.Stop();
        if (capture) {
            capture->Stop();
            if (readCleanly)
                ExpectEveryFrameReadCleanly();
        }
    }

    // tshark captures the engine's IAX2 traffic from here on; TearDown checks
    // that it read every frame as IAX2 (unless the test says the frames are enciphered).
    void Capture(bool everyFrameReadable = true)
    {
        REQUIRE_PROGRAMS("tshark");
        capture = std::make_unique<TsharkCapture>(dir.File("iax.pcap"));
        ASSERT_TRUE(capture->Start("udp port " + std::to_string(iaxPort)));
        readCleanly = everyFrameReadable;
    }
    std::vector<std::string> Decode(const std::vector<std::string>& extra) const
    {
        std::vector<std::string> args{"-d", "udp.port==" + std::to_string(iaxPort) + ",iax2", "-d",
                                      "udp.port==" + std::to_string(peer.port) + ",iax2"};
        args.insert(args.end(), extra.begin(), extra.end());
        return capture->Decode(args);
    }
    // No frame is malformed, carries an expert error, or has a bad length.
    void ExpectEveryFrameReadCleanly() const
    {
        std::vector<std::string> lines =
            Decode({"-T", "fields", "-E", "separator=|", "-e", "iax2.packet_type", "-e", "_ws.malformed", "-e",
                    "_ws.expert.severity", "-e", "iax2.invalid_len"});
        EXPECT_FALSE(lines.empty());
        constexpr long kExpertError = 0x00800000;
        for (const std::string& line : lines) {
            std::vector<std::string> f = TsharkCapture::Fields(line, '|');
            f.resize(4);
            EXPECT_FALSE(f[0].empty()) << "not read as IAX2: " << line;
            EXPECT_TRUE(f[1].empty()) << "malformed: " << line;
            if (!f[2].empty())
                for (const std::string& severity : TsharkCapture::Fields(f[2], ','))
                    EXPECT_LT(std::stol(severity), kExpertError) << line;
            EXPECT_TRUE(f[3].empty()) << "bad length: " << line;
        }
    }

    // Runs the event pump, as the GUI's timer does, until `done` (at most `limit`).
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            api.ProcessEvents();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
    }
    // Pumps until the (skip + 1)-th callback of `entry` whose arguments start
    // with `prefix`; its arguments, or nothing when it does not come.
    std::vector<std::string> WaitEvent(int entry, const std::vector<std::string>& prefix = {},
                                       std::chrono::milliseconds limit = 10s, size_t skip = 0)
    {
        std::vector<std::string> found;
        PumpUntil(
            [&] {
                size_t seen = 0;
                for (const RecordedEvent& e : CallbackRecorder::Instance().EventsOf(entry)) {
                    bool match = e.args.size() >= prefix.size();
                    for (size_t i = 0; match && i < prefix.size(); ++i)
                        match = e.args[i] == prefix[i];
                    if (match && seen++ == skip) {
                        found = e.args;
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }
    // The entries called so far, in order, for calls and accounts in `handles`
    // (the call comes second in entries 6 and 7, after its account).
    std::vector<int> EntriesFor(const std::vector<std::string>& handles) const
    {
        std::vector<int> entries;
        for (const RecordedEvent& e : CallbackRecorder::Instance().Events())
            for (const std::string& h : handles)
                if ((!e.args.empty() && e.args[0] == h) ||
                    ((e.entry == 6 || e.entry == 7) && e.args.size() > 1 && e.args[1] == h)) {
                    entries.push_back(e.entry);
                    break;
                }
        return entries;
    }
    // An IAX2 account of alice at the peer, with mu-law as the only codec.
    EngineHandle AddAlice(const char* secret = IaxPeer::kSecret)
    {
        api.AddCodec(CODEC_PCMU);
        return api.AddUser(CM_PROTOCOL_IAX2, "alice", secret, peer.Server().c_str(), "default", "Alice", "100");
    }
    // Dial text from the peer to the engine.
    std::string ToEngine(const std::string& number) const
    {
        return "127.0.0.1:" + std::to_string(iaxPort) + "/" + number;
    }

    TempDir dir;
    IaxPeer peer;
    int iaxPort = 0;
    std::unique_ptr<TsharkCapture> capture;
    bool readCleanly = true;
};

inline std::string H(EngineHandle handle)
{
    return std::to_string(handle);
}

}  // namespace iaxtest
