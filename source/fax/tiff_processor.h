// Turns a TIFF document into fax pages: 1728 black and white pixels at 200 dpi a row.
#pragma once

#include <tiffio.h>

#include <array>
#include <cstdint>

#include "fax/pointer_list.h"

// Stateless apart from its tables; every conversion runs on its own thread.
class TiffProcessor {
public:
    // Told of each step of a conversion; answers 0 to stop it, 1 to go on.
    class ProgressHandler {
    public:
        virtual ~ProgressHandler() = default;
        virtual int Progress(int total, int done) = 0;
    };

    // Steps a page reports, which the progress total counts per directory.
    static constexpr int kStepsPerPage = 5;
    // A fax page: an A4 row at 8 pixels/mm, and rows up to the A4 length at 7.7 lines/mm.
    static constexpr int kPageWidth = 1728;
    static constexpr int kPageRows = 2286;
    // Pages whose resolutions both lie in this band are taken as 200 dpi unscaled.
    static constexpr float kMinUnscaledDpi = 192.0f;
    static constexpr float kMaxUnscaledDpi = 208.0f;
    // Rows of the canvas a mode 1 page is drawn on.
    static constexpr int kCanvasRows = kPageRows;

    // Entry v: the gray pixels of packed octet v, most significant bit first,
    // 0xFF for a set bit.
    static const std::array<std::array<uint8_t, 8>, 256> m_ExpandTable;
    static const std::array<float, 256> m_LumaRedTable;
    static const std::array<float, 256> m_LumaGreenTable;
    static const std::array<float, 256> m_LumaBlueTable;

    // The pages of the file as a list of fax_chunk pages (216 octets a row,
    // at most 2286 rows, first pixel in bit 0, 1 for white), or null when the
    // file cannot be opened, a page fails or the handler stopped it.
    // *unreadableRows counts the scan lines that could not be read. Mode 1
    // draws each page on a full-length canvas with the watermark and the
    // footer and fails without them.
    static lnode* ConvertFile(const char* path, int* unreadableRows, ProgressHandler* handler, int mode);
};
