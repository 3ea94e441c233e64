// Received pages appended to a multi-page TIFF file.
#include "fax/tiff_image_writer.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/log.h"
#include "fax/page_overlay.h"
#include "fax/tiff_library.h"
#include "fax/watermark.h"

namespace {

// Appends received pages to a TIFF file, one directory a page, and judges success by the error
// count of the message sink. The constructor creates the file, WritePage sets the tags, feeds the
// rows and finishes the directory, and Close keeps the result. A writer destroyed with its file
// still open deletes it, so Close is what makes the pages last. In mode 1 the rows pass through an
// overlay on the way, which OverlaysFor scales to the page's resolution and keeps for later pages.
bool Differs(float a, float b)
{
    // The tolerance is absolute, so at fax resolutions it amounts to equality: floats near 200 lie
    // about 0.000015 apart, far more than FLT_EPSILON.
    return std::fabs(a - b) > FLT_EPSILON;
}

}  // namespace

TiffImageWriter::TiffImageWriter(const std::string& path, int width, int mode, float horizontalResolution,
                                 float verticalResolution)
    : ImageWriter(path, width, horizontalResolution, verticalResolution), m_mode(mode)
{
    m_tiff = m_sink.Open(path.c_str(), "w");
    if (!m_tiff) {
        KQ_DEBUG("TiffImageWriter: cannot create " << path);
        return;
    }
    // In other modes both pointers stay null, which makes OverlaysFor return false.
    if (mode == 1 && Watermark::GetBoth(m_watermark, m_footer)) {
        const FaxPageImg* watermark = nullptr;
        const FaxPageImg* footer = nullptr;
        // Called only to fill the scaled pair ahead of the first page; the result and both
        // pointers are dropped.
        OverlaysFor(horizontalResolution, verticalResolution, watermark, footer);
    }
}

TiffImageWriter::~TiffImageWriter()
{
    if (m_tiff) {
        // m_sink still exists here, and libtiff may report to it while closing.
        Tiff().TIFFClose(m_tiff);
        m_tiff = nullptr;
        std::remove(m_path.c_str());
    }
}

// The pointers handed out belong to the writer. Scaled ones last until a call with another
// resolution replaces them.
bool TiffImageWriter::OverlaysFor(float horizontal, float vertical, const FaxPageImg*& watermark,
                                  const FaxPageImg*& footer)
{
    if (!m_watermark || !m_footer)
        return false;
    bool fits = !Differs(horizontal, m_watermark->HorizontalResolution()) &&
                !Differs(vertical, m_watermark->VerticalResolution()) &&
                !Differs(horizontal, m_footer->HorizontalResolution()) &&
                !Differs(vertical, m_footer->VerticalResolution());
    if (fits) {
        watermark = m_watermark.get();
        footer = m_footer.get();
        return true;
    }
    // Both scaled images share one pair of resolutions. A scaling that gave null is tried again on
    // the next call, even at the same resolution.
    if (!m_scaledWatermark || !m_scaledFooter || Differs(horizontal, m_scaledHorizontal) ||
        Differs(vertical, m_scaledVertical)) {
        m_scaledWatermark = m_watermark->ScaleToResolution(horizontal, vertical);
        m_scaledFooter = m_footer->ScaleToResolution(horizontal, vertical);
        m_scaledHorizontal = horizontal;
        m_scaledVertical = vertical;
    }
    if (!m_scaledWatermark || !m_scaledFooter)
        return false;
    watermark = m_scaledWatermark.get();
    footer = m_scaledFooter.get();
    return true;
}

bool TiffImageWriter::WritePage(FaxPageImg& page)
{
    if (!m_tiff)
        return false;
    if (m_mode != 0 && m_mode != 1)
        return true;
    bool bilevel = m_mode == 0;
    if (page.GetFormat() != (bilevel ? FaxPageImg::kPacked : FaxPageImg::kGray))
        return false;
    // The sink's count runs on over the whole file, so only errors raised after this point fail
    // this page.
    int errors = m_sink.Errors();
    TIFF* tif = m_tiff;
    Tiff().TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.Width()));
    Tiff().TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
    // Set before the Group 3 options and fax mode: libtiff knows those tags only once the fax
    // codec is chosen.
    Tiff().TIFFSetField(tif, TIFFTAG_COMPRESSION, bilevel ? COMPRESSION_CCITTFAX3 : COMPRESSION_LZW);
    Tiff().TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, bilevel ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    Tiff().TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    Tiff().TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    if (bilevel) {
        Tiff().TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0u);  // rewritten in one dimension, whatever arrived
        Tiff().TIFFSetField(tif, TIFFTAG_FAXMODE, FAXMODE_NORTC);
    }
    Tiff().TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 0xFFFFFFFFu);  // the whole page in one strip
    Tiff().TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (bilevel)
        Tiff().TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    Tiff().TIFFSetField(tif, TIFFTAG_SOFTWARE, kSoftware);
    Tiff().TIFFSetField(tif, TIFFTAG_XRESOLUTION, page.HorizontalResolution());
    Tiff().TIFFSetField(tif, TIFFTAG_YRESOLUTION, page.VerticalResolution());
    Tiff().TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    Tiff().TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page.PageIndex()), static_cast<uint16_t>(0));

    // Without both overlays a gray page is still written, plain: the sender
    // was told it arrived.
    const FaxPageImg* watermark = nullptr;
    const FaxPageImg* footer = nullptr;
    // Stays null for packed or empty pages. With 2200 rows, a watermark of 400 starts at row 900
    // and a footer of 60 at row 2138, leaving two rows below it.
    std::unique_ptr<PageOverlay> overlay;
    int rows = page.Rows();
    if (!bilevel && rows > 0 &&
        OverlaysFor(page.HorizontalResolution(), page.VerticalResolution(), watermark, footer))
        overlay = std::make_unique<PageOverlay>(*watermark, (rows - watermark->Rows()) / 2, *footer,
                                                rows - footer->Rows() - 2, page.Width(), true);

    std::vector<uint8_t> row(static_cast<size_t>(page.RowSize()));
    uint32_t written = 0;
    bool ok = true;
    // A row that fails marks the page as failed, but the rest are still read and written under
    // their own numbers.
    while (page.ReadNextRow(row.data())) {
        if (overlay)
            overlay->BlendRow(row.data(), static_cast<int>(written));
        if (Tiff().TIFFWriteScanline(tif, row.data(), written++, 0) < 0)
            ok = false;
    }
    if (bilevel) {
        // The rows really delivered, not page.Rows(). For gray pages libtiff's own count from the
        // scan lines stands.
        Tiff().TIFFSetField(tif, TIFFTAG_IMAGELENGTH, written);
        Tiff().TIFFSetField(tif, TIFFTAG_BADFAXLINES, static_cast<uint32_t>(page.BadRows()));
        Tiff().TIFFSetField(tif, TIFFTAG_CLEANFAXDATA,
                     static_cast<uint16_t>(page.BadRows() > 0 ? CLEANFAXDATA_REGENERATED : CLEANFAXDATA_CLEAN));
        Tiff().TIFFSetField(tif, TIFFTAG_CONSECUTIVEBADFAXLINES, static_cast<uint32_t>(page.LongestBadRun()));
    }
    // Also ends the directory, so the next page starts with no tags and sets them all again.
    if (!Tiff().TIFFWriteDirectory(tif))
        ok = false;
    // The count catches errors from calls whose result is not looked at, such as TIFFSetField.
    return ok && m_sink.Errors() == errors;
}

bool TiffImageWriter::Close()
{
    if (!m_tiff)
        return false;
    int errors = m_sink.Errors();
    // TIFFClose returns nothing, so a failure of the last flush shows only in the sink's count.
    Tiff().TIFFClose(m_tiff);
    // Null keeps the destructor from deleting the file, even when Close returns false.
    m_tiff = nullptr;
    return m_sink.Errors() == errors;
}
