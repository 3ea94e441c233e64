// The error-correction block store.
#include "fax/t4_ecm_store.h"

#include <cstdlib>
#include <cstring>

#include "fax/hdlc.h"

namespace {

// Frame size, FCF and frame number.
constexpr int kFcdHeader = 2;

uint16_t* Slot(t4_ecm_store* s, int index)
{
    return s->slots + static_cast<size_t>(index) * T4_ECM_SLOT_WORDS;
}

// Puts a frame into a slot full of flags; the words it takes with its two
// trailing flags.
int FillSlot(t4_ecm_store* s, int index, const uint8_t* info, int n)
{
    uint16_t* slot = Slot(s, index);
    for (int i = 0; i < T4_ECM_SLOT_WORDS; ++i)
        slot[i] = HDLC_FLAG_WORD;
    int w = hdlc_frame_build(0, info, n, slot, T4_ECM_SLOT_WORDS - 2);
    s->slot_words[index] = w + 2;
    return w;
}

bool Append(t4_ecm_store* s, const uint16_t* words, int count)
{
    if (s->block_words + count > T4_ECM_BLOCK_WORDS)
        return false;
    std::memcpy(s->block + s->block_words, words, static_cast<size_t>(count) * sizeof(uint16_t));
    s->block_words += count;
    return true;
}

}  // namespace

int t4_ecm_init(t4_ecm_store* store, int frame_size)
{
    std::memset(store, 0, sizeof *store);
    if (frame_size != 64 && frame_size != 256)
        return -1;
    store->frame_size = frame_size;
    store->slots = static_cast<uint16_t*>(
        std::malloc(static_cast<size_t>(T4_ECM_MAX_FRAMES + 1) * T4_ECM_SLOT_WORDS * sizeof(uint16_t)));
    store->block = static_cast<uint16_t*>(std::malloc(static_cast<size_t>(T4_ECM_BLOCK_WORDS) * sizeof(uint16_t)));
    if (!store->slots || !store->block) {
        t4_ecm_free(store);
        return -1;
    }
    return 0;
}

void t4_ecm_free(t4_ecm_store* store)
{
    std::free(store->slots);
    std::free(store->block);
    store->slots = nullptr;
    store->block = nullptr;
    store->frames = 0;
    store->block_words = 0;
}

int t4_ecm_build(t4_ecm_store* store, t4_pages* pages)
{
    store->frames = 0;
    uint8_t info[kFcdHeader + 256];
    while (store->frames < T4_ECM_MAX_FRAMES) {
        int n = pages_ecm_callback(pages, info + kFcdHeader, store->frame_size);
        if (n <= 0)
            break;
        info[0] = T30_FCF_FCD;
        info[1] = rev[store->frames];
        FillSlot(store, store->frames, info, kFcdHeader + n);
        ++store->frames;
    }
    uint8_t rcp = T30_FCF_RCP;
    FillSlot(store, T4_ECM_MAX_FRAMES, &rcp, 1);
    std::memset(store->map, 0xFF, sizeof store->map);
    return store->frames;
}

void t4_ecm_select(t4_ecm_store* store, const uint8_t map[T4_ECM_MAP_OCTETS])
{
    std::memcpy(store->map, map, T4_ECM_MAP_OCTETS);
}

const uint16_t* t4_ecm_block(t4_ecm_store* store, int* count)
{
    store->block_words = 0;
    bool ok = true;
    for (int i = 0; ok && i < store->frames; ++i)
        if (store->map[i / 8] & (0x80 >> (i % 8)))
            ok = Append(store, Slot(store, i), store->slot_words[i]);
    for (int i = 0; ok && i < T4_ECM_RCP_COPIES; ++i)
        ok = Append(store, Slot(store, T4_ECM_MAX_FRAMES), store->slot_words[T4_ECM_MAX_FRAMES]);
    for (int i = 0; ok && i < T4_ECM_TRAILING_FLAGS; ++i) {
        const uint16_t flag = HDLC_FLAG_WORD;
        ok = Append(store, &flag, 1);
    }
    if (!ok) {
        store->block_words = 0;
        return nullptr;
    }
    *count = store->block_words;
    return store->block;
}
