// Pages to send read straight from a bilevel TIFF file. The fax stream takes
// its pages from the document conversion instead; this reader serves a
// transmitter that is handed a file.
#pragma once

#include "fax/fax_log.h"
#include "fax/pointer_list.h"
#include "fax/t4_pages.h"

// Appends every page of the file to *queue as fax_chunk pages in the page
// convention (first pel in bit 0, 1 for white) and returns how many. A file
// that cannot be opened, or any page that is not one bit per pel or cannot
// be read, yields no pages at all. *first_rows gets the rows of the first.
int t4_tiff_read_pages(fax_log* log, const char* path, lnode** queue, int* first_rows);
// Opens the page store (t4_pages_open) on the pages of a TIFF file; 1, or 0
// when the store cannot be opened. A file without pages leaves it empty.
int t4_pages_open_file(t4_pages* store, fax_log_func log_func, const char* path);
