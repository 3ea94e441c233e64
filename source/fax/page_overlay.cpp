// Blends the watermark and the footer into the rows of a gray page.
#include "fax/page_overlay.h"

#include <algorithm>

PageOverlay::PageOverlay(const FaxPageImg& watermark, int watermarkTop, const FaxPageImg& footer, int footerTop,
                         int pageWidth, bool shadeWhite)
    : m_watermark(watermark),
      m_footer(footer),
      m_watermarkTop(watermarkTop),
      m_watermarkLeft((pageWidth - watermark.Width()) / 2),
      m_footerTop(footerTop),
      m_footerLeft((pageWidth - footer.Width()) / 2),
      m_pageWidth(pageWidth),
      m_shadeWhite(shadeWhite),
      m_random(std::random_device{}())
{
}

void PageOverlay::BlendRow(uint8_t* row, int y)
{
    if (const uint8_t* mark = m_watermark.Row(y - m_watermarkTop)) {
        // Columns of the overlay that fall on the page.
        int from = std::max(0, -m_watermarkLeft);
        int to = std::min(m_watermark.Width(), m_pageWidth - m_watermarkLeft);
        for (int x = from; x < to; ++x) {
            uint8_t gray = mark[x];
            if (gray == 255)
                continue;
            uint8_t& pixel = row[m_watermarkLeft + x];
            if ((m_random() & 0x7F) < kSpeckleChances)
                pixel = static_cast<uint8_t>(255 - pixel);
            else if (m_shadeWhite && pixel == 255)
                pixel = gray;
        }
    }
    if (const uint8_t* foot = m_footer.Row(y - m_footerTop)) {
        int from = std::max(0, -m_footerLeft);
        int to = std::min(m_footer.Width(), m_pageWidth - m_footerLeft);
        for (int x = from; x < to; ++x) {
            unsigned alpha = foot[2 * x + 1];
            if (alpha == 0)
                continue;
            uint8_t& pixel = row[m_footerLeft + x];
            pixel = static_cast<uint8_t>((alpha * foot[2 * x] + (255 - alpha) * pixel) / 255);
        }
    }
}
