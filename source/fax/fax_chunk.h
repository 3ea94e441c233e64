// Page bitmaps to send and chunks of received image data, and the queues of them.
#pragma once

#include <cstdint>

#include "fax/pointer_list.h"

// Octets of one row of a page as the document conversion makes it: 1728 pels
// of an A4 line at 8 pels/mm.
constexpr int FAX_PAGE_ROW_OCTETS = 216;

// Page bitmaps hold one bit per pel, the first pel of a row in the least
// significant bit of the row's first octet, 1 for white.
//
// Both the record and its data come from malloc; whoever takes a chunk from
// a queue frees it with fax_chunk_free. A chunk belongs to one thread at a
// time (the conversion that made it, then the fax stream).
struct fax_chunk {
    int length;     // octets per row of a page; octets of data of a data chunk
    int rows;       // rows of a page; 1 for a data chunk
    uint8_t* data;  // owned: rows x length octets, row after row; null when empty
};

// A page of `rows` rows of `length` octets, its data uninitialised; null when
// a size is negative, the page would pass INT_MAX octets or memory is short.
fax_chunk* fax_chunk_new(int length, int rows);
// A data chunk holding a copy of the octets; null as fax_chunk_new.
fax_chunk* fax_chunk_copy(const uint8_t* octets, int length);
// Frees the chunk and its data; a null chunk is ignored.
void fax_chunk_free(fax_chunk* chunk);

// Appends a copy of the octets to a queue of chunks; 1, or 0 with the queue
// unchanged when memory is short.
int fax_chunk_queue_put(lnode** queue, const uint8_t* octets, int length);
// Frees every chunk of the queue and empties it.
void fax_chunk_queue_flush(lnode** queue);
