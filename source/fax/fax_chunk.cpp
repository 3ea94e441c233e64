// Page bitmaps and image data chunks.
#include "fax/fax_chunk.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// Allocates, copies and frees chunks, and moves them through pointer lists that own what they
// hold. The other makers build on this allocation, so its size checks cover them too, and a
// failure at any step frees what was already taken.
fax_chunk* fax_chunk_new(int length, int rows)
{
    if (length < 0 || rows < 0)
        return nullptr;
    // Lengths and offsets into a page are ints throughout the fax engine.
    long long size = static_cast<long long>(length) * rows;
    // The product is formed in 64 bits so that this test sees the true size: 216 octets by
    // 10,000,000 rows is 2,160,000,000, above INT_MAX, and is refused.
    if (size > INT_MAX)
        return nullptr;
    auto* chunk = static_cast<fax_chunk*>(std::malloc(sizeof(fax_chunk)));
    if (!chunk)
        return nullptr;
    chunk->length = length;
    chunk->rows = rows;
    chunk->data = nullptr;
    if (size > 0) {
        chunk->data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
        if (!chunk->data) {
            std::free(chunk);
            return nullptr;
        }
    }
    return chunk;
}

fax_chunk* fax_chunk_copy(const uint8_t* octets, int length)
{
    // A length of 0 needs no octets and gives a chunk with null data; a negative one is refused by
    // fax_chunk_new.
    if (length > 0 && !octets)
        return nullptr;
    fax_chunk* chunk = fax_chunk_new(length, 1);
    if (chunk && length > 0)
        std::memcpy(chunk->data, octets, static_cast<size_t>(length));
    return chunk;
}

void fax_chunk_free(fax_chunk* chunk)
{
    if (!chunk)
        return;
    std::free(chunk->data);
    std::free(chunk);
}

int fax_chunk_queue_put(lnode** queue, const uint8_t* octets, int length)
{
    fax_chunk* chunk = fax_chunk_copy(octets, length);
    if (!chunk)
        return 0;
    if (!lputend(queue, chunk)) {
        // The list did not take the copy, so it is still owned here.
        fax_chunk_free(chunk);
        return 0;
    }
    return 1;
}

void fax_chunk_queue_flush(lnode** queue)
{
    void* item = nullptr;
    while (lget(queue, &item))
        fax_chunk_free(static_cast<fax_chunk*>(item));
}
