// Conferences on calls a test puts straight into a SIP manager's table: the
// audio driver on its virtual clock (the local audio then runs without a
// sound card), streams the test scripts, and the events recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/audio_device_driver.h"
#include "audio/media_stream_source.h"
#include "callback_recorder.h"
#include "codecs/audio_codecs.h"
#include "conference/conference.h"
#include "conference/conference_manager.h"
#include "iax/iax_call_manager.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sip_manager_fixture.h"
#include "source/audio/audio_test_helpers.h"
#include "test_ports.h"

namespace conference_test {

constexpr int kConferenceCallRemoved = 28;
constexpr int kAudioLevels = 63;

// A stream that says the same block every cycle and keeps the last block it
// was given. Read and Write come from the mixer thread, the checks from the test.
class BlockStream : public VlmMedia::MediaStreamSource {
public:
    explicit BlockStream(std::vector<int16_t> block = {}) : MediaStreamSource(kBoth, 8000, 2), m_block(std::move(block))
    {
    }
    void Say(std::vector<int16_t> block)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_block = std::move(block);
    }
    int Read(uint8_t* buffer, uint32_t* length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++reads;
        const uint32_t bytes = std::min<uint32_t>(*length, static_cast<uint32_t>(m_block.size() * 2));
        if (bytes)
            std::memcpy(buffer, m_block.data(), bytes);
        *length = bytes;
        return 0;
    }
    int Write(const uint8_t* buffer, uint32_t length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_heard.assign(reinterpret_cast<const int16_t*>(buffer), reinterpret_cast<const int16_t*>(buffer) + length / 2);
        ++writes;
        return 0;
    }
    std::vector<int16_t> Heard()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_heard;
    }
    int reads = 0;
    int writes = 0;

private:
    std::mutex m_mutex;
    std::vector<int16_t> m_block;
    std::vector<int16_t> m_heard;
};

// 160 samples (20 ms at 8 kHz) of one value.
inline std::vector<int16_t> Flat(int16_t value)
{
    return std::vector<int16_t>(160, value);
}

class ConferenceFixture : public SipManagerFixture {
protected:
    void SetUp() override
    {
        SipManagerFixture::SetUp();
        audio_test::UseAlsaConfigs({"no_devices.conf"});
        ASSERT_EQ(VlmMedia::AudioDeviceDriver::Initialize(8000), 0);
        ASSERT_EQ(VlmMedia::AudioDeviceDriver::Start(), 0);
        MakeManager(FreeUdpPort(), false);
        ASSERT_TRUE(manager->IsSetUp());
        iax = std::make_unique<IaxCallManager>(table.get(), false);
        conferences = std::make_unique<ConferenceManager>(manager.get(), iax.get());
    }
    void TearDown() override
    {
        // Conferences first: their calls leave them, then the calls go.
        conferences.reset();
        manager.reset();
        streams.clear();
        iax.reset();
        VlmMedia::AudioDeviceDriver::Terminate();
        SipManagerFixture::TearDown();
    }

    // A call of `handle` in `state`, put straight into the manager's table,
    // its audio the returned scripted stream.
    BlockStream& PlaceCall(uint64_t handle, int state, std::vector<int16_t> says = Flat(0))
    {
        std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
        auto call = std::make_unique<SipCall>(nullptr, handle, &manager->GetEventQueue());
        call->SetState(state);
        streams.push_back(std::make_unique<BlockStream>(std::move(says)));
        call->AudioStreamSlot().Set(streams.back().get());
        manager->Calls()[handle] = std::move(call);
        return *streams.back();
    }
    template <class Work>
    auto WithCall(uint64_t handle, Work&& work)
    {
        std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
        return work(manager->FindSipCall(handle));
    }
    int State(uint64_t handle)
    {
        return WithCall(handle, [](SipCall* call) { return call ? call->GetState() : -1; });
    }
    bool InConference(uint64_t handle)
    {
        return WithCall(handle, [](SipCall* call) { return call && call->IsInConference(); });
    }

    std::unique_ptr<IaxCallManager> iax;
    std::unique_ptr<ConferenceManager> conferences;
    std::vector<std::unique_ptr<BlockStream>> streams;
};

}  // namespace conference_test
