// Speed of writing and parsing a full frame with a NEW's elements, and of a mini voice frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "iax/iax.h"

namespace {

constexpr int kGsmFrameBytes = 33;

// A NEW as the phone sends it: the elements of a call with caller id.
int WriteNew(unsigned char* out, size_t room)
{
    iax2_ie_buffer ies{};
    iax_ie_put_u16(&ies, IAX_IE_VERSION, 2);
    iax_ie_put_text(&ies, IAX_IE_CALLING_NUMBER, "5551234");
    iax_ie_put_text(&ies, IAX_IE_CALLING_NAME, "Alice Example");
    iax_ie_put_u8(&ies, IAX_IE_CALLINGPRES, 1);
    iax_ie_put_u8(&ies, IAX_IE_CALLINGTON, 16);
    iax_ie_put_u16(&ies, IAX_IE_CALLINGTNS, 0);
    iax_ie_put_u32(&ies, IAX_IE_FORMAT, 2);
    iax_ie_put_u32(&ies, IAX_IE_CAPABILITY, 0x0e);
    iax_ie_put_text(&ies, IAX_IE_USERNAME, "alice");
    iax_ie_put_text(&ies, IAX_IE_CALLED_NUMBER, "100");
    iax_ie_put_text(&ies, IAX_IE_DNID, "100");
    iax_ie_put_text(&ies, IAX_IE_CALLED_CONTEXT, "default");
    iax_ie_put_u16(&ies, IAX_IE_ADSICPE, 0);
    iax2_full_header h{};
    h.source_callno = 1;
    h.ts = 3;
    h.frame_type = IAX_FRAME_IAX;
    h.packed_subclass = iax_pack_subclass(IAX_COMMAND_NEW);
    int n = iax_write_full_header(out, room, &h);
    std::memcpy(out + n, ies.data, static_cast<size_t>(ies.used));
    return n + ies.used;
}

void BM_WriteFullFrameWithElements(benchmark::State& state)
{
    unsigned char out[IAX_FULL_HEADER_LEN + IAX_IE_BUFFER_SIZE];
    for (auto _ : state) {
        int n = WriteNew(out, sizeof out);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WriteFullFrameWithElements);

void BM_ParseFullFrameWithElements(benchmark::State& state)
{
    unsigned char wire[IAX_FULL_HEADER_LEN + IAX_IE_BUFFER_SIZE];
    int length = WriteNew(wire, sizeof wire);
    std::vector<unsigned char> copy(static_cast<size_t>(length) + 1);
    iax2_ies ies;
    for (auto _ : state) {
        iax2_full_header h;
        iax_read_full_header(wire, static_cast<size_t>(length), &h);
        size_t payload = static_cast<size_t>(length) - IAX_FULL_HEADER_LEN;
        std::memcpy(copy.data(), wire + IAX_FULL_HEADER_LEN, payload);
        int result = iax_ie_parse(&ies, copy.data(), static_cast<int>(payload));
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(ies.called_number);
    }
}
BENCHMARK(BM_ParseFullFrameWithElements);

void BM_WriteMiniVoiceFrame(benchmark::State& state)
{
    unsigned char voice[kGsmFrameBytes] = {};
    unsigned char out[IAX_MINI_HEADER_LEN + kGsmFrameBytes];
    uint16_t ts = 0;
    for (auto _ : state) {
        iax2_mini_header h{1, ts += 20};
        iax_write_mini_header(out, sizeof out, &h);
        std::memcpy(out + IAX_MINI_HEADER_LEN, voice, sizeof voice);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WriteMiniVoiceFrame);

void BM_ParseMiniVoiceFrame(benchmark::State& state)
{
    unsigned char wire[IAX_MINI_HEADER_LEN + kGsmFrameBytes] = {0x00, 0x01, 0x00, 0x14};
    for (auto _ : state) {
        iax2_mini_header h;
        int result = iax_read_mini_header(wire, sizeof wire, &h);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_ParseMiniVoiceFrame);

// The whole receive road of a mini voice frame: session lookup, event, queue, poll, release.
void BM_ReceiveMiniVoiceFrameToEvent(benchmark::State& state)
{
    iax2_core core;
    iax2_core* previous = iax_core_use(&core);
    iax2_session* s = iax_session_create();
    s->peer_addr.sin_family = AF_INET;
    s->peer_addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    s->peer_addr.sin_port = htons(IAX_DEFAULT_PORT);
    s->peer_callno = 7;
    s->rx_voice_format = 2;
    unsigned char wire[IAX_MINI_HEADER_LEN + kGsmFrameBytes] = {0x00, 0x07, 0x00, 0x14};
    for (auto _ : state) {
        iax_receive_datagram(wire, sizeof wire, &s->peer_addr);
        iax2_event* e = iax_poll(0);
        benchmark::DoNotOptimize(e);
        iax_release_event(e);
    }
    iax_core_clear();
    iax_core_use(previous);
}
BENCHMARK(BM_ReceiveMiniVoiceFrameToEvent);

}  // namespace
