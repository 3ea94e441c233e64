// The page store of a fax transmission: the queue of pages to send and the
// one-dimensional T.4 coding of one page at a time.
#pragma once

#include <cstdint>

#include "fax/fax_chunk.h"
#include "fax/fax_log.h"
#include "fax/pointer_list.h"

// The coded page grows in steps of this many octets; one step holds a plain
// text page at fine resolution.
constexpr int T4_PAGE_BUFFER_STEP = 65536;
// Rows of an A4 page at standard (3.85 lines/mm) and fine (7.7 lines/mm)
// resolution; pages come from the document conversion at fine resolution.
constexpr int T4_ROWS_STANDARD = 1143;
constexpr int T4_ROWS_FINE = 2286;
// Pels of an A4 row at 8 pels/mm.
constexpr int T4_WIDTH_A4 = 1728;
// EOLs of the return-to-control sequence that ends a page.
constexpr int T4_RTC_EOLS = 6;

// Part of one fax transmitter; used on that transmitter's thread only.
struct t4_pages {
    int fill;           // bit rate x minimum scan-line time (ms): bits per line x 1000
    int line_bits;      // bits coded for the current row, its EOL excluded
    lnode* queue;       // owned: fax_chunk pages still to send
    fax_log* log;       // owned, named "t4"
    uint8_t* buffer;    // owned: the coded page, octets filled from bit 0
    int size;           // octets allocated
    int doc_len;        // octets of the coded page
    int bit_count;      // bits written for the current page
    int read_pos;       // octets handed out by pages_ecm_callback
    int rows_limit;     // from the DCS: T4_ROWS_STANDARD or T4_ROWS_FINE
    int width;          // pels per row, from the DCS
    int first_rows;     // rows of the first page, as the caller gave them
};

// Creates the log and the first page buffer and takes over `queue`; 1, or 0
// when memory is short (the queue then stays the caller's). Until the DCS
// says otherwise pages are coded at fine resolution, 1728 pels wide.
int t4_pages_open(t4_pages* store, fax_log_func log_func, lnode* queue, int first_rows);
// Starts page coding for a new training: `fill` is the bit rate times the
// minimum scan-line time in ms (0: no minimum). Two-dimensional coding is
// never used; the flag is accepted for the transmitter's sake.
void pages_init(t4_pages* store, int two_dimensional, int fill);
// Rows limit and width from the DCS. At T4_ROWS_STANDARD every second row
// of a page is coded, since pages are made at fine resolution.
void t4_pages_set_page_size(t4_pages* store, int rows_limit, int width);
// Whether pages are left in the queue.
int t4_pages_more(const t4_pages* store);
// Takes the next page from the queue and codes it. Returns the coded page
// (owned by the store, overwritten by the next one) with its length in
// octets, or null when no page is left or the page could not be coded.
const uint8_t* t4_pages_next(t4_pages* store, int* length);
// Frees the buffer, every queued page and the log.
void t4_pages_free(t4_pages* store);

// Copies up to n octets of the coded page from the read position and moves
// it on; 0 at the end.
int pages_ecm_callback(t4_pages* store, uint8_t* dest, int n);
// Whether pages_ecm_callback has handed out the whole coded page.
int t4_pages_read_done(const t4_pages* store);
