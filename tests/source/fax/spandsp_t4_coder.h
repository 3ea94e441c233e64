// Pages coded by spandsp's T.4 transmitter, as a far end's coder makes them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include "fax_document_fixtures.h"

namespace fax_doc_test {

// The first page of a bilevel TIFF file coded with `encoding`
// (T4_COMPRESSION_ITU_T4_1D or _2D), first coded bit in bit 0 of each octet.
inline Bytes SpandspCoded(const std::string& file, int encoding)
{
    t4_tx_state_t* tx = t4_tx_init(nullptr, file.c_str(), -1, -1);
    EXPECT_NE(tx, nullptr);
    if (!tx)
        return {};
    t4_tx_set_tx_encoding(tx, encoding);
    t4_tx_set_min_bits_per_row(tx, 0);
    EXPECT_EQ(t4_tx_start_page(tx), 0);
    Bytes out;
    uint8_t buffer[4096];
    int n;
    while ((n = t4_tx_get_chunk(tx, buffer, sizeof buffer)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    t4_tx_end_page(tx);
    t4_tx_release(tx);
    t4_tx_free(tx);
    return out;
}

// A one-page bilevel TIFF of the bitmap for spandsp to code, at 204 dpi
// across 1728 pixels (300 dpi otherwise) and the given rows per inch.
inline std::string SpandspSource(int width, int rows, float yres, const std::function<bool(int, int)>& black)
{
    TiffPage p;
    p.width = width;
    p.rows = rows;
    p.xres = width == 1728 ? 204.0f : 300.0f;
    p.yres = yres;
    p.compression = COMPRESSION_NONE;
    p.value = [&black](int x, int y, int) { return black(x, y) ? 1u : 0u; };
    return WriteTiff("spandsp_t4_source.tif", {p});
}

}  // namespace fax_doc_test
