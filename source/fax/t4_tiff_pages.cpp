// Pages read from a bilevel TIFF file.
#include "fax/t4_tiff_pages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fax/fax_chunk.h"
#include "fax/fax_page_img.h"
#include "fax/hdlc.h"
#include "fax/tiff_library.h"

namespace {

// libtiff's own complaints go to the fax log instead of stderr.
int TiffMessage(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    fax_log_printf(static_cast<fax_log*>(user), "%s: %s\n", module ? module : "libtiff", text);
    return 1;
}

bool CheckTags(fax_log* log, TIFF* tif, uint16_t* photometric, uint32_t* rows)
{
    uint16_t value = 0;
    if (!Tiff().TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &value)) {
        fax_log_printf(log, "TIFFTAG_BITSPERSAMPLE bad\n");
        return false;
    }
    if (value != 1) {
        fax_log_printf(log, "bits per sample bad\n");
        return false;
    }
    if (!Tiff().TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &value)) {
        fax_log_printf(log, "TIFFTAG_SAMPLESPERPIXEL bad\n");
        return false;
    }
    if (value != 1) {
        fax_log_printf(log, "samples per pixel bad\n");
        return false;
    }
    if (!Tiff().TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, photometric)) {
        fax_log_printf(log, "TIFFTAG_PHOTOMETRIC bad\n");
        return false;
    }
    if (!Tiff().TIFFGetField(tif, TIFFTAG_IMAGELENGTH, rows)) {
        fax_log_printf(log, "TIFFTAG_IMAGELENGTH bad\n");
        return false;
    }
    return true;
}

// The current directory as a page, or null.
fax_chunk* ReadPage(fax_log* log, TIFF* tif, unsigned directory)
{
    uint16_t photometric = 0;
    uint32_t rows = 0;
    if (!CheckTags(log, tif, &photometric, &rows))
        return nullptr;
    tmsize_t lineSize = Tiff().TIFFScanlineSize(tif);
    // A header's claim of size is not believed past what a page may take.
    if (lineSize <= 0 || lineSize > FAX_PAGE_MAX_OCTETS || rows > FAX_PAGE_MAX_OCTETS / lineSize) {
        fax_log_printf(log, "error mallocing page\n");
        return nullptr;
    }
    fax_log_printf(log, "page %u: %u %u\n", directory, static_cast<unsigned>(lineSize), static_cast<unsigned>(rows));
    fax_chunk* page = fax_chunk_new(static_cast<int>(lineSize), static_cast<int>(rows));
    if (!page) {
        fax_log_printf(log, "error mallocing page\n");
        return nullptr;
    }
    auto* line = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(lineSize)));
    if (!line) {
        fax_log_printf(log, "error mallocing pagebuf\n");
        fax_chunk_free(page);
        return nullptr;
    }
    // libtiff hands out scan lines with the first pel in the most significant
    // bit whatever the file's FillOrder (it reverses LSB-first data itself),
    // so every octet is reversed; only data whose 0 is black already has 1
    // for white.
    bool invert = photometric != PHOTOMETRIC_MINISBLACK;
    for (uint32_t r = 0; r < rows; ++r) {
        if (Tiff().TIFFReadScanline(tif, line, r, 0) < 0) {
            std::free(line);
            fax_chunk_free(page);
            return nullptr;
        }
        uint8_t* out = page->data + static_cast<size_t>(r) * static_cast<size_t>(lineSize);
        for (tmsize_t i = 0; i < lineSize; ++i)
            out[i] = static_cast<uint8_t>(invert ? ~rev[line[i]] : rev[line[i]]);
    }
    std::free(line);
    return page;
}

}  // namespace

int t4_tiff_read_pages(fax_log* log, const char* path, lnode** queue, int* first_rows)
{
    TIFFOpenOptions* options = NewTiffOpenOptions(TiffMessage, TiffMessage, log);
    if (!options)
        return 0;
    TIFF* tif = Tiff().TIFFOpenExt(path, "rb", options);
    Tiff().TIFFOpenOptionsFree(options);
    if (!tif) {
        fax_log_printf(log, "error opening the tiff file - %s\n", path);
        return 0;
    }
    lnode* pages = nullptr;
    int count = 0;
    bool ok = true;
    unsigned directory = 0;
    do {
        fax_chunk* page = ReadPage(log, tif, directory++);
        if (!page || !lputend(&pages, page)) {
            fax_chunk_free(page);
            ok = false;
            break;
        }
        if (count++ == 0)
            *first_rows = page->rows;
    } while (Tiff().TIFFReadDirectory(tif));
    Tiff().TIFFClose(tif);
    // Half a document is not sent: a page that does not read drops them all.
    if (!ok) {
        fax_chunk_queue_flush(&pages);
        return 0;
    }
    lnode** tail = queue;
    while (*tail)
        tail = &(*tail)->next;
    *tail = pages;
    return count;
}

int t4_pages_open_file(t4_pages* store, fax_log_func log_func, const char* path)
{
    if (!t4_pages_open(store, log_func, nullptr, 0))
        return 0;
    int rows = 0;
    if (t4_tiff_read_pages(store->log, path, &store->queue, &rows) > 0)
        store->first_rows = rows;
    return 1;
}
