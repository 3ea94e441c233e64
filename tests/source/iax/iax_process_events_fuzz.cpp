// Fuzzes the IAX2 side's event dispatch: datagrams reach the call manager's socket from a far end on 127.0.0.1
// while a registered account, an answered call and a ringing call are in place, and ProcessEvents turns them into
// account and call actions and engine events.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "api/call_manager_api.h"
#include "callback_recorder.h"
#include "codecs/audio_codecs.h"
#include "core/unique_id_generator.h"
#include "iax/iax_call_manager.h"
#include "source/iax/iax_test_support.h"
#include "test_ports.h"

using namespace iaxtest;

namespace {

// The handles of the account made once, far below those of each input's calls.
constexpr uint64_t kFirstAccountHandle = 1;
// Every input's calls and stand-in accounts take handles from here, so that an input replays alike.
constexpr uint64_t kFirstInputHandle = 1000;
// The far end's call numbers of the registration and of the two calls.
constexpr int kFarCallnos[3] = {7, 21, 22};

// One exchange as the far end sees it; the harness writes its numbers into the input's frames.
struct Target {
    int far = 0;
    int ours = 0;
    uint8_t oseqno = 0;
    uint8_t iseqno = 0;
};

struct Harness {
    Harness()
    {
        api.version = CM_API_VERSION;
        FillCallManagerApi(&api);
        api.CreateCallbacks(CM_API_VERSION, &callbacks);
        CallbackRecorder::Install(callbacks);
        UniqueIDGenerator::SetNextIdForTest(kFirstAccountHandle);
        manager = std::make_unique<IaxCallManager>(callbacks, false);
        manager->Start(static_cast<uint16_t>(FreeUdpPort()));
        iax_with_core([] { iax_core_set_clock(VirtualClock); });
        engine = Loopback(manager->GetPort());
        manager->AddCodec(CODEC_PCMU);
        manager->AddCodec(CODEC_GSM);
        const std::string server = "127.0.0.1:" + std::to_string(far.Port());
        account = static_cast<uint64_t>(
            manager->AddUser("alice", "pw", server.c_str(), "ctx", "Alice", "100", IaxCallManager::kRefreshInterval,
                             true));
    }

    void Process()
    {
        manager->ProcessEvents();
        manager->GetEventQueue().DispatchEvents();
    }

    // Takes what the engine sent; keeps each target's sequence numbers in step and returns the
    // call number our side used for the first frame of `kind`.
    std::optional<int> Collect(uint32_t kind = 0)
    {
        std::optional<int> seen;
        for (const Bytes& d : far.Drain()) {
            Parsed p = Parse(d);
            if (!p.full)
                continue;
            if (!seen && kind != 0 && p.header.frame_type == IAX_FRAME_IAX && p.subclass == kind)
                seen = p.header.source_callno;
            if (p.header.frame_type == IAX_FRAME_IAX && p.subclass == IAX_COMMAND_ACK)
                continue;
            for (Target& t : targets)
                if (t.ours != 0 && t.ours == p.header.source_callno)
                    t.iseqno = static_cast<uint8_t>(p.header.oseqno + 1);
        }
        return seen;
    }

    void Send(const Bytes& datagram)
    {
        far.Send(datagram, engine);
        Process();
    }

    // A registration on a fresh session, an answered call and a ringing call, as every input finds them.
    void SetUp()
    {
        g_now = timeval{1000000, 0};
        CallbackRecorder::Instance().Clear();
        UniqueIDGenerator::SetNextIdForTest(kFirstInputHandle);
        for (int i = 0; i < 3; ++i)
            targets[i] = Target{kFarCallnos[i], 0, 0, 0};
        manager->RegisterUser(account);
        Process();
        targets[0].ours = Collect(IAX_COMMAND_REGREQ).value_or(0);
        targets[0].iseqno = 1;
        for (int i = 1; i < 3; ++i) {
            Target& t = targets[i];
            iax2_ie_buffer ies{};
            iax_ie_put_u16(&ies, IAX_IE_VERSION, 2);
            iax_ie_put_text(&ies, IAX_IE_CALLED_NUMBER, "alice");
            iax_ie_put_text(&ies, IAX_IE_CALLING_NAME, "Bob");
            iax_ie_put_u32(&ies, IAX_IE_FORMAT, 0x0004);
            iax_ie_put_u32(&ies, IAX_IE_CAPABILITY, 0x0006);
            Send(FullFrame(t.far, 0, 1, t.oseqno++, 0, IAX_FRAME_IAX, IAX_COMMAND_NEW, Elements(ies)));
            t.ours = Collect(IAX_COMMAND_ACCEPT).value_or(0);
            t.iseqno = 1;
        }
        const uint64_t answered = kFirstInputHandle;
        manager->CallAccept(answered);
        manager->CallRinging(answered + 1);
        Collect();
    }

    // Every call the input left is hung up, and with it its stand-in account.
    void TearDown()
    {
        const uint64_t last = UniqueIDGenerator::NextId();
        for (uint64_t handle = kFirstInputHandle; handle < last; ++handle)
            manager->CallHangup(handle);
        for (uint64_t handle = kFirstInputHandle; handle < last; ++handle)
            manager->RemoveUser(handle);
        Process();
        Collect();
        manager->GetEventQueue().DispatchEvents();
    }

    CallManagerApi api{};
    CallManagerCallbacks* callbacks = nullptr;
    std::unique_ptr<IaxCallManager> manager;
    UdpPeer far;
    sockaddr_in engine{};
    uint64_t account = 0;
    Target targets[3];
};

}  // namespace

// Input: records of [selector][clock step][length][datagram]. The selector's low two bits pick the
// exchange the datagram belongs to (0 the registration, 1 the answered call, 2 the ringing call, 3 none:
// sent as it is); its call numbers are then written over by those of the exchange, and with bit 2 set
// its sequence numbers too. The clock step moves the core's clock in 40 ms units before the datagram; an
// empty datagram is a pass without input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Harness* h = new Harness;
    h->SetUp();
    Bytes datagram;
    size_t pos = 0;
    while (pos + 3 <= size) {
        const int selector = data[pos];
        const int step = data[pos + 1];
        size_t length = data[pos + 2];
        pos += 3;
        if (length > size - pos)
            length = size - pos;
        datagram.assign(data + pos, data + pos + length);
        pos += length;
        AdvanceMs(static_cast<int64_t>(step) * 40);

        const int which = selector & 3;
        if (which < 3 && datagram.size() >= IAX_MINI_HEADER_LEN) {
            Target& t = h->targets[which];
            const bool full = (datagram[0] & 0x80) != 0;
            const int source = t.far | (full ? 0x8000 : 0);
            datagram[0] = static_cast<unsigned char>(source >> 8);
            datagram[1] = static_cast<unsigned char>(source);
            if (full && datagram.size() >= IAX_FULL_HEADER_LEN) {
                const int dest = t.ours | (datagram[2] & 0x80) << 8;
                datagram[2] = static_cast<unsigned char>(dest >> 8);
                datagram[3] = static_cast<unsigned char>(dest);
                if (selector & 4) {
                    datagram[8] = t.oseqno;
                    datagram[9] = t.iseqno;
                    if (!(datagram[10] == IAX_FRAME_IAX && datagram[11] == IAX_COMMAND_ACK))
                        ++t.oseqno;
                }
            }
        }
        // An empty record only lets the clock run: retransmissions and time-outs.
        if (datagram.empty())
            h->Process();
        else
            h->Send(datagram);
        h->Collect();
    }
    h->TearDown();
    return 0;
}
