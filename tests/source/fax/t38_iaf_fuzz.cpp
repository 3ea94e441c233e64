// Fuzz target: IFP packets and time steps into a receiving and a
// transmitting engine, each behind its IFP decoder and gateway.
//
// Input, read as operations until it runs out:
//   0x00-0x7F  a packet: bit 0 names the engine (0 receiving, 1 sending),
//              bits 1-2 the sequence numbers skipped before it; the next
//              octet is its length, the octets follow.
//   0x80-0xFF  time: both engines advance (op - 0x7F) steps of 20 ms.
#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <memory>

#include "fax/fax_chunk.h"
#include "fax/pointer_list.h"
#include "fax/t38_iaf.h"
#include "fax/t38_ifp.h"

namespace {

constexpr int kStep = 160;

int Quiet(const char*, va_list)
{
    return 0;
}

int Drop(void*, const uint8_t*, int)
{
    return 0;
}

struct Engine {
    t38_ifp_state ifp{};
    std::unique_ptr<t38_iaf_state> state = std::make_unique<t38_iaf_state>();
    uint16_t seq = 0;
    bool running = true;
    int mode;

    explicit Engine(int m) : mode(m)
    {
        t38_ifp_init(&ifp, Quiet, 1);
        t38_ifp_set_handlers(&ifp, t38_iaf_data_process, t38_iaf_ind_process, t38_iaf_missing_process);
        t38_ifp_set_rx_user(&ifp, state.get());
        t38_ifp_set_tx(&ifp, Drop);
        lnode* pages = nullptr;
        if (mode == T38_IAF_TRANSMIT)
            for (int p = 0; p < 2; ++p) {
                fax_chunk* page = fax_chunk_new(FAX_PAGE_ROW_OCTETS, 24);
                for (int i = 0; i < page->length * page->rows; ++i)
                    page->data[i] = static_cast<uint8_t>(i * 7 + p);
                lputend(&pages, page);
            }
        running = t38_iaf_init(state.get(), mode, &ifp, Quiet, pages, "fuzz") == 0;
    }
    ~Engine()
    {
        int result = 0;
        int page = 0;
        t38_iaf_done(state.get(), &result, &page);
        t38_ifp_free(&ifp);
    }
    void Step()
    {
        if (!running)
            return;
        int out = 0;
        int r = mode == T38_IAF_TRANSMIT ? t38_iaf_tx(state.get(), kStep, &out) : t38_iaf_rx(state.get(), kStep, &out);
        running = r >= 0 && out > 0;
    }
    void Packet(int skip, const uint8_t* octets, int length)
    {
        seq = static_cast<uint16_t>(seq + skip);
        t38_ifp_rx(&ifp, seq++, octets, length);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Engine receiver(T38_IAF_RECEIVE);
    Engine sender(T38_IAF_TRANSMIT);
    size_t i = 0;
    while (i < size) {
        uint8_t op = data[i++];
        if (op >= 0x80) {
            for (int s = 0; s < op - 0x7F; ++s) {
                receiver.Step();
                sender.Step();
            }
            continue;
        }
        if (i >= size)
            break;
        size_t length = data[i++];
        if (length > size - i)
            length = size - i;
        Engine& engine = (op & 1) ? sender : receiver;
        engine.Packet((op >> 1) & 3, data + i, static_cast<int>(length));
        i += length;
    }
    return 0;
}
