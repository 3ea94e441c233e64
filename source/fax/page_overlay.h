// Blends the watermark and the footer into the rows of a gray page.
#pragma once

#include <cstdint>
#include <random>

#include "fax/fax_page_img.h"

// Made per page by the thread that writes or converts it; it reads the
// overlays, which are shared read-only.
class PageOverlay {
public:
    // Of every watermark pixel that is not white, this many in 128 invert the
    // page pixel under it: a light speckle that survives dithering to black
    // and white without hiding the text.
    static constexpr unsigned kSpeckleChances = 6;

    // The watermark (gray) with its top row at `watermarkTop`, the footer
    // (gray with alpha) with its top row at `footerTop`, each centred across
    // `pageWidth`. Parts off the page are left out. `shadeWhite`: a white
    // page pixel that is not speckled takes the watermark's gray.
    PageOverlay(const FaxPageImg& watermark, int watermarkTop, const FaxPageImg& footer, int footerTop,
                int pageWidth, bool shadeWhite);

    // Row y of the page, pageWidth gray octets.
    void BlendRow(uint8_t* row, int y);

private:
    const FaxPageImg& m_watermark;
    const FaxPageImg& m_footer;
    int m_watermarkTop;
    int m_watermarkLeft;
    int m_footerTop;
    int m_footerLeft;
    int m_pageWidth;
    bool m_shadeWhite;
    std::mt19937 m_random;
};
