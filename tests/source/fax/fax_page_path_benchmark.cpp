// Speed of the page path: T.4 coding of a fine page, and one 20 ms step of
// the T.38 modem emulation each way at 14400 bit/s.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstring>
#include <vector>

#include "fax/fax_chunk.h"
#include "fax/fax_mode.h"
#include "fax/fax_modem.h"
#include "fax/t38_ifp.h"
#include "fax/t38_modem.h"
#include "fax/t4_pages.h"

#include "fax_test_log.h"

namespace {

using fax_test::Quiet;

int Discard(void*, const uint8_t*, int)
{
    return 0;
}

// A text-like fine page: lines of glyph-sized cells, each a random pattern of
// 2 x 2 pel blocks, so runs are a few pels long as in printed letters.
std::vector<uint8_t> TextPage()
{
    std::vector<uint8_t> page(static_cast<size_t>(FAX_PAGE_ROW_OCTETS) * T4_ROWS_FINE, 0xFF);
    for (int y = 0; y < T4_ROWS_FINE; ++y) {
        int line = y / 24, inLine = y % 24;
        if (inLine >= 16)
            continue;
        for (int x = 96; x < 1632; ++x) {
            int glyph = x / 12, inGlyph = x % 12;
            if (inGlyph >= 10)
                continue;
            uint32_t h = static_cast<uint32_t>(line * 7919 + glyph * 104729 + (inLine / 2) * 31 + inGlyph / 2);
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            if ((h & 7) < 3)
                page[static_cast<size_t>(y) * FAX_PAGE_ROW_OCTETS + static_cast<size_t>(x / 8)] &=
                    static_cast<uint8_t>(~(1 << (x % 8)));
        }
    }
    return page;
}

void BM_CodeFinePage(benchmark::State& state)
{
    std::vector<uint8_t> bitmap = TextPage();
    t4_pages store{};
    t4_pages_open(&store, Quiet, nullptr, T4_ROWS_FINE);
    int64_t octets = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fax_chunk* page = fax_chunk_new(FAX_PAGE_ROW_OCTETS, T4_ROWS_FINE);
        std::memcpy(page->data, bitmap.data(), bitmap.size());
        lputend(&store.queue, page);
        pages_init(&store, 0, 14400 * 10);
        state.ResumeTiming();
        int length = 0;
        benchmark::DoNotOptimize(t4_pages_next(&store, &length));
        octets += length;
    }
    state.counters["coded_octets"] = benchmark::Counter(static_cast<double>(octets) / static_cast<double>(state.iterations()));
    t4_pages_free(&store);
}
BENCHMARK(BM_CodeFinePage)->Unit(benchmark::kMillisecond);

// The emulation with its IFP encoder; packets are encoded, then dropped.
struct Path {
    t38_ifp_state ifp{};
    fax_log* log = fax_log_new(Quiet);
    t38_modem_state emulation{};
    fax_modem modem{};

    Path()
    {
        t38_ifp_init(&ifp, Quiet, 1);
        t38_ifp_set_tx(&ifp, Discard);
        t38_modem_init(&emulation, &ifp, log);
        fax_modem_set_t38(&modem, 1);
        fax_modem_bind_t38(&modem, &emulation);
    }
    ~Path()
    {
        t38_modem_release(&emulation);
        t38_ifp_free(&ifp);
        fax_log_free(log);
    }
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;
};

struct PageSource {
    std::vector<uint8_t> octets = TextPage();
    size_t bit = 0;
    static int Next(void* user)
    {
        auto* p = static_cast<PageSource*>(user);
        size_t i = p->bit++ % (p->octets.size() * 8);
        return (p->octets[i / 8] >> (i % 8)) & 1;
    }
};

void BM_T38ImageTxStep14400(benchmark::State& state)
{
    Path path;
    PageSource source;
    fax_modem_tx_init(&path.modem, FAX_MODE_V17_14400_SHORT, PageSource::Next, 0);
    fax_modem_set_source_user(&path.modem, &source);
    // Past the first steps and their larger lead.
    for (int i = 0; i < T38_MODEM_IMAGE_START_STEPS; ++i)
        fax_modem_tx(&path.modem, nullptr, 160);
    for (auto _ : state)
        benchmark::DoNotOptimize(fax_modem_tx(&path.modem, nullptr, 160));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_T38ImageTxStep14400)->Unit(benchmark::kMicrosecond);

// The octets T.30 assembles from the bits, as its page sink does.
struct OctetSink {
    uint8_t octet = 0;
    int bits = 0;
    int64_t octets = 0;
    static void Put(void* user, int bit)
    {
        auto* s = static_cast<OctetSink*>(user);
        s->octet = static_cast<uint8_t>(s->octet | (bit << s->bits));
        if (++s->bits == 8) {
            s->bits = 0;
            s->octet = 0;
            ++s->octets;
        }
    }
};

// 20 ms at 14400 bit/s, 36 octets, queued as the gateway queues a packet
// and delivered in the step.
void BM_T38ImageRxStep14400(benchmark::State& state)
{
    Path path;
    OctetSink sink;
    fax_modem_rx_init(&path.modem, FAX_MODE_V17_14400_SHORT, OctetSink::Put, 0);
    fax_modem_set_sink_user(&path.modem, &sink);
    path.emulation.training_seen = 1;
    std::vector<uint8_t> packet(36, 0x5A);
    for (auto _ : state) {
        fax_chunk_queue_put(&path.emulation.chunks, packet.data(), static_cast<int>(packet.size()));
        benchmark::DoNotOptimize(fax_modem_rx(&path.modem, nullptr, 160));
    }
    benchmark::DoNotOptimize(sink.octets);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_T38ImageRxStep14400)->Unit(benchmark::kMicrosecond);

}  // namespace
