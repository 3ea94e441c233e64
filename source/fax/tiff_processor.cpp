// Turns a TIFF document into fax pages: 1728 black and white pixels at 200 dpi a row.
#include "fax/tiff_processor.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "core/log.h"
#include "fax/fax_chunk.h"
#include "fax/fax_page_img.h"
#include "fax/lanczos_resampler.h"
#include "fax/page_overlay.h"
#include "fax/tiff_library.h"
#include "fax/tiff_message_sink.h"
#include "fax/watermark.h"

namespace {

// Converts each directory of a TIFF file to a packed fax page by way of a gray image with one
// octet a pixel. ConvertFile opens the file and hands it to a Conversion, whose Run counts the
// directories and sends each through Page: read, scale if the resolution is out of range, draw the
// overlays in mode 1, dither, pack. The stages pass one GrayPage along and replace its pixels as
// they go. The progress handler is asked between stages and can cancel. A failure or cancellation
// drops the pages already made, while single scan lines that cannot be read are only counted and
// stay white.
constexpr std::array<float, 256> MakeLumaTable(float weight)
{
    std::array<float, 256> table{};
    for (int v = 0; v < 256; ++v)
        table[static_cast<size_t>(v)] = static_cast<float>(v) * weight;
    return table;
}

// Resolutions a header leaves out or gets wrong.
constexpr float kDefaultDpi = 200.0f;
// The same 200 dpi per centimetre: 78.74 * 2.54 = 199.9996.
constexpr float kDefaultDotsPerCm = 78.74f;
constexpr float kCmPerInch = 2.54f;
// The RGBA reader is asked for a strip (or a row of tiles) at a time: libtiff
// decodes a strip from its start for every request, so bands that cut strips
// would decode them over and over. A band never takes more than this many
// octets of 32-bit pixels, nor fewer rows than the minimum.
constexpr int64_t kRgbaBandOctets = int64_t{64} << 20;
constexpr uint32_t kRgbaMinBandRows = 64;

// The page being converted: one gray octet a pixel, 0 black, 255 white.
struct GrayPage {
    int width = 0;       // a multiple of 8
    int imageWidth = 0;  // the pixels the file has; the rest repeat the last
    int rows = 0;
    std::vector<uint8_t> pixels;
    bool bilevel = false;  // only 0 and 255: no dithering needed

    uint8_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
};

// One run over an open TIFF. The handle and the progress handler are borrowed; the page list is
// owned until Run gives it away.
class Conversion {
public:
    Conversion(TIFF* tif, TiffProcessor::ProgressHandler* handler, int mode)
        : m_tif(tif), m_handler(handler), m_mode(mode)
    {
    }
    // Pages made before a failure, also one that threw, go with it.
    ~Conversion() { fax_chunk_queue_flush(&m_pages); }
    // A copy would flush the same page list a second time.
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    // The page list, or null.
    lnode* Run(int* unreadableRows);

private:
    // False means cancel, and callers must stop on it. Without a handler nothing cancels.
    bool Report(int done) { return !m_handler || m_handler->Progress(m_total, done) != 0; }
    bool Page(int number, int& done);
    bool Read(int number, GrayPage& page, uint16_t bitsPerSample, uint16_t samplesPerPixel, uint16_t photometric);
    bool ReadRgba(int number, GrayPage& page);
    void ReadScanlines(int number, GrayPage& page, uint16_t bitsPerSample, uint16_t samplesPerPixel, uint16_t photometric);
    bool Scale(int number, GrayPage& page, float horizontal, float vertical, int& done);
    bool DrawOnCanvas(GrayPage& page);
    bool Pack(int number, GrayPage& page);

    TIFF* m_tif;
    TiffProcessor::ProgressHandler* m_handler;
    int m_mode;
    int m_total = 0;
    int m_unreadableRows = 0;
    lnode* m_pages = nullptr;
};

// The resolutions of the current directory in dpi, 200 for missing or nonsense values.
void Resolution(TIFF* tif, float& horizontal, float& vertical)
{
    uint16_t unit = RESUNIT_INCH;
    Tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    float x = 0.0f, y = 0.0f;
    bool hasX = Tiff().TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) != 0;
    bool hasY = Tiff().TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) != 0;
    // Each axis falls back on its own. A file with 77 by 38.5 dots per centimetre gives 195.58 by
    // 97.79 dpi.
    if (unit == RESUNIT_INCH) {
        horizontal = hasX ? x : kDefaultDpi;
        vertical = hasY ? y : kDefaultDpi;
    } else if (unit == RESUNIT_CENTIMETER) {
        horizontal = (hasX ? x : kDefaultDotsPerCm) * kCmPerInch;
        vertical = (hasY ? y : kDefaultDotsPerCm) * kCmPerInch;
    } else {
        // Without a real unit the two numbers say only how the axes compare, so they are ignored.
        horizontal = vertical = kDefaultDpi;
    }
    // A resolution that cannot divide counts as the fax resolution.
    if (!std::isfinite(horizontal) || horizontal <= 0.0f)
        horizontal = kDefaultDpi;
    if (!std::isfinite(vertical) || vertical <= 0.0f)
        vertical = kDefaultDpi;
}

// Gives the page a white buffer and its size, or returns false with the size fields untouched.
// Empty pages and those past the size limit are refused before any memory is asked for.
bool Allocate(int number, GrayPage& page, int64_t width, int64_t rows)
{
    int64_t size = width * rows;
    if (width <= 0 || rows <= 0 || size > FAX_PAGE_MAX_OCTETS) {
        KQ_DEBUG("TiffProcessor: Not enough memory for page " << number << ", required: " << size);
        return false;
    }
    try {
        // White matters: rows that ReadScanlines cannot read are left as they are here.
        page.pixels.assign(static_cast<size_t>(size), 0xFF);
    } catch (const std::bad_alloc&) {
        KQ_DEBUG("TiffProcessor: Not enough memory for page " << number << ", required: " << size);
        return false;
    }
    // imageWidth starts out equal to the padded width; Page narrows it to the file's own width
    // afterwards.
    page.width = page.imageWidth = static_cast<int>(width);
    page.rows = static_cast<int>(rows);
    return true;
}

// Repeats the last real pixel up to the padded width, so scaling does not blend a false edge into
// the right margin. For an image 1725 wide, pixels 1725 to 1727 copy pixel 1724. With no pixel to
// copy (from is 0) the row is left alone.
void PadRow(uint8_t* row, int from, int width)
{
    if (from > 0 && from < width)
        std::fill(row + from, row + width, row[from - 1]);
}

// Reads the page band by band as 32-bit colour and reduces it to luma. Unlike ReadScanlines it
// fails the whole page when a band cannot be had.
bool Conversion::ReadRgba(int number, GrayPage& page)
{
    char message[1024] = {};
    TIFFRGBAImage image{};
    // The 0 tells libtiff not to stop at data it cannot decode. Once Begin has succeeded,
    // TIFFRGBAImageEnd must run on every path, which is why bad_alloc is caught below.
    if (!Tiff().TIFFRGBAImageOK(m_tif, message) || !Tiff().TIFFRGBAImageBegin(&image, m_tif, 0, message)) {
        KQ_DEBUG("TiffProcessor: Page " << number << ": error reading as RGBA");
        return false;
    }
    // libtiff would otherwise put the bottom row first in the raster.
    image.req_orientation = ORIENTATION_TOPLEFT;
    uint32_t width = image.width;
    uint32_t rows = image.height;
    uint32_t bandRows = kRgbaMinBandRows;
    // With no TileLength the minimum set above stays. A missing RowsPerStrip comes back as the
    // largest 32-bit number, which the image height then cuts down.
    if (Tiff().TIFFIsTiled(m_tif))
        Tiff().TIFFGetField(m_tif, TIFFTAG_TILELENGTH, &bandRows);
    else
        Tiff().TIFFGetFieldDefaulted(m_tif, TIFFTAG_ROWSPERSTRIP, &bandRows);
    int64_t fitting = kRgbaBandOctets / (4 * std::max<int64_t>(width, 1));
    // The minimum only raises the ceiling; a strip of 8 rows still gives bands of 8. At 1728
    // pixels a row 9709 rows fit, so a single strip of 20000 rows is read as 9709, 9709 and 582.
    // Pages so wide that fewer than 64 rows fit may still use 64.
    bandRows = static_cast<uint32_t>(std::clamp<int64_t>(std::min<int64_t>(bandRows, rows), 1,
                                                         std::max<int64_t>(fitting, kRgbaMinBandRows)));
    bool ok = true;
    try {
        std::vector<uint32_t> band(static_cast<size_t>(width) * bandRows);
        for (uint32_t top = 0; top < rows && ok; top += bandRows) {
            uint32_t count = std::min(bandRows, rows - top);
            image.row_offset = static_cast<int>(top);
            image.col_offset = 0;
            if (!Tiff().TIFFRGBAImageGet(&image, band.data(), width, count)) {
                ok = false;
                break;
            }
            for (uint32_t r = 0; r < count; ++r) {
                // The page was sized from tags read elsewhere, so the row and column counts are
                // held to its buffer.
                if (static_cast<int>(top + r) >= page.rows)
                    break;
                uint8_t* out = page.Row(static_cast<int>(top + r));
                const uint32_t* in = band.data() + static_cast<size_t>(r) * width;
                int columns = std::min(static_cast<int>(width), page.imageWidth);
                for (int x = 0; x < columns; ++x) {
                    uint32_t p = in[x];
                    float luma = TiffProcessor::m_LumaRedTable[TIFFGetR(p)] +
                                 TiffProcessor::m_LumaGreenTable[TIFFGetG(p)] +
                                 TiffProcessor::m_LumaBlueTable[TIFFGetB(p)];
                    // The fraction is cut off: pure red gives 255 * 0.299 = 76.245, stored as 76.
                    out[x] = static_cast<uint8_t>(std::min(255, static_cast<int>(luma)));
                }
                PadRow(out, columns, page.width);
            }
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    Tiff().TIFFRGBAImageEnd(&image);
    if (!ok)
        KQ_DEBUG("TiffProcessor: Page " << number << ": error reading as RGBA");
    return ok;
}

// Reads strips row by row, in order from the top as compressed data needs. A row that fails is
// counted and skipped, so this method has no result to check.
void Conversion::ReadScanlines(int number, GrayPage& page, uint16_t bitsPerSample, uint16_t samplesPerPixel,
                               uint16_t photometric)
{
    tmsize_t lineSize = Tiff().TIFFScanlineSize(m_tif);
    uint16_t planar = PLANARCONFIG_CONTIG;
    Tiff().TIFFGetFieldDefaulted(m_tif, TIFFTAG_PLANARCONFIG, &planar);
    // With separate planes a scan line holds the first sample only.
    size_t step = planar == PLANARCONFIG_SEPARATE ? 1 : std::max<uint16_t>(samplesPerPixel, 1);
    // At least one octet, so the buffer exists even when libtiff gives no line size.
    std::vector<uint8_t> line(static_cast<size_t>(std::max<tmsize_t>(lineSize, 1)));
    // The gray page has 0 for black, so data whose 0 is white is turned over as it is copied.
    bool invert = photometric == PHOTOMETRIC_MINISWHITE;
    for (int y = 0; y < page.rows; ++y) {
        if (Tiff().TIFFReadScanline(m_tif, line.data(), static_cast<uint32_t>(y), 0) < 0) {
            KQ_DEBUG("TiffProcessor: Page " << number << ": error reading line " << y);
            ++m_unreadableRows;
            // The row keeps the white that Allocate gave it.
            continue;
        }
        uint8_t* out = page.Row(y);
        int filled;
        if (bitsPerSample == 1) {
            // Never more octets than the row holds, whatever the samples.
            size_t octets = std::min(static_cast<size_t>(lineSize), static_cast<size_t>(page.width / 8));
            for (size_t i = 0; i < octets; ++i) {
                uint8_t v = invert ? static_cast<uint8_t>(~line[i]) : line[i];
                std::copy_n(TiffProcessor::m_ExpandTable[v].begin(), 8, out + 8 * i);
            }
            // The last octet can hold filler bits. At 1725 pixels, 216 octets expand to 1728, and
            // the limit of 1725 lets PadRow overwrite the last three.
            filled = static_cast<int>(std::min<int64_t>(8 * static_cast<int64_t>(octets), page.imageWidth));
        } else {
            // Only the first sample of a pixel is used. Gray with one extra sample has a step of
            // 2, so the line holds twice as many octets as pixels.
            size_t pixels = std::min(static_cast<size_t>(lineSize) / step, static_cast<size_t>(page.imageWidth));
            for (size_t x = 0; x < pixels; ++x) {
                uint8_t v = line[x * step];
                out[x] = invert ? static_cast<uint8_t>(255 - v) : v;
            }
            filled = static_cast<int>(pixels);
        }
        PadRow(out, filled, page.width);
    }
}

bool Conversion::Read(int number, GrayPage& page, uint16_t bitsPerSample, uint16_t samplesPerPixel,
                      uint16_t photometric)
{
    // Scan lines serve plain gray and black and white in strips; everything
    // else (colour, palettes, other depths, tiles) goes through libtiff's
    // RGBA reader.
    if (photometric > PHOTOMETRIC_MINISBLACK || (bitsPerSample != 1 && bitsPerSample != 8) || Tiff().TIFFIsTiled(m_tif))
        return ReadRgba(number, page);
    ReadScanlines(number, page, bitsPerSample, samplesPerPixel, photometric);
    // The RGBA path leaves this false even for one-bit images, and they then go through Dither.
    page.bilevel = bitsPerSample == 1;
    return true;
}

// Resamples to 200 dpi in two passes, first across each row, then down the columns. A page 2550 by
// 3300 at 300 dpi has a padded width of 2552, which gives 1701 and rounds up to 1704, and 2200
// rows.
bool Conversion::Scale(int number, GrayPage& page, float horizontal, float vertical, int& done)
{
    auto newWidth = static_cast<int64_t>(static_cast<float>(page.width) * kDefaultDpi / horizontal);
    // Pack takes whole octets, so the width is rounded up to a multiple of 8 and is at least 8.
    newWidth = std::max<int64_t>(8, (newWidth + 7) / 8 * 8);
    auto newRows = std::max<int64_t>(1, static_cast<int64_t>(static_cast<float>(page.rows) * kDefaultDpi / vertical));
    GrayPage wide;
    if (!Allocate(number, wide, newWidth, page.rows))
        return false;
    LanczosResampler resampler;
    resampler.SetUp(static_cast<unsigned>(page.width), static_cast<unsigned>(newWidth));
    for (int y = 0; y < page.rows; ++y)
        resampler.Apply(page.Row(y), wide.Row(y));
    // Frees the source before the second buffer is allocated, so the three images are not in
    // memory together. page.Row must not be used from here until page is replaced.
    page.pixels = std::vector<uint8_t>();
    if (!Report(++done))
        return false;

    GrayPage tall;
    if (!Allocate(number, tall, newWidth, newRows))
        return false;
    // The same resampler is set up again, now for row counts instead of widths.
    resampler.SetUp(static_cast<unsigned>(wide.rows), static_cast<unsigned>(newRows));
    // The vertical pass mixes whole rows, so it takes tables of row pointers, which hold as long
    // as neither image is reallocated.
    std::vector<const uint8_t*> from(static_cast<size_t>(wide.rows));
    std::vector<uint8_t*> to(static_cast<size_t>(newRows));
    for (int y = 0; y < wide.rows; ++y)
        from[static_cast<size_t>(y)] = wide.Row(y);
    for (int y = 0; y < tall.rows; ++y)
        to[static_cast<size_t>(y)] = tall.Row(y);
    resampler.ApplyToRows(from.data(), to.data(), static_cast<size_t>(newWidth));
    page = std::move(tall);
    return true;
}

// Copies the page to the top left of a white canvas of fax width and blends the overlays over it.
// Without both overlays the page fails, and the whole conversion with it.
bool Conversion::DrawOnCanvas(GrayPage& page)
{
    std::shared_ptr<const FaxPageImg> watermark, footer;
    if (!Watermark::GetBoth(watermark, footer)) {
        KQ_DEBUG("TiffProcessor: no sufficient internal representation");
        return false;
    }
    GrayPage canvas;
    // A longer page keeps all its rows, but only the first kCanvasRows get overlays. A shorter one
    // is filled up with white, so the blending loop has a row for each step.
    int rows = std::max(page.rows, TiffProcessor::kCanvasRows);
    try {
        canvas.pixels.assign(static_cast<size_t>(TiffProcessor::kPageWidth) * static_cast<size_t>(rows), 0xFF);
    } catch (const std::bad_alloc&) {
        KQ_DEBUG("TiffProcessor: memory error / internal processing");
        return false;
    }
    canvas.width = TiffProcessor::kPageWidth;
    canvas.rows = rows;
    // Wider pages lose their right side; narrower ones get a white margin there.
    int columns = std::min(page.width, TiffProcessor::kPageWidth);
    for (int y = 0; y < page.rows; ++y)
        std::copy_n(page.Row(y), columns, canvas.Row(y));
    // The watermark centred on the first page length; the footer ending two
    // rows above its bottom.
    PageOverlay overlay(*watermark, (TiffProcessor::kCanvasRows - watermark->Rows()) / 2, *footer,
                        TiffProcessor::kCanvasRows - footer->Rows() - 2, canvas.width, false);
    for (int y = 0; y < TiffProcessor::kCanvasRows; ++y)
        overlay.BlendRow(canvas.Row(y), y);
    page = std::move(canvas);
    // Blending can leave gray, so even a page that was black and white has to be dithered.
    page.bilevel = false;
    return true;
}

// Floyd-Steinberg error diffusion to 0 and 255, only over the rows a page keeps.
void Dither(GrayPage& page)
{
    // Pack cuts at the same limit, so the undithered rows below it are not used. The two limits
    // must stay equal.
    int rows = std::min(page.rows, TiffProcessor::kPageRows);
    int width = page.width;
    // Error carried into the row at hand and into the next. They are ints because sums can be
    // negative or go past 255.
    std::vector<int> current(static_cast<size_t>(width), 0), below(static_cast<size_t>(width), 0);
    for (int y = 0; y < rows; ++y) {
        uint8_t* row = page.Row(y);
        for (int x = 0; x < width; ++x) {
            // A gray of 100 with no carried error turns black and passes on 43 to the right and
            // 18, 31 and 6 below. A second 100 beside it then counts as 143, turns white and
            // carries -112.
            int value = row[x] + current[static_cast<size_t>(x)];
            int error;
            if (value >= 128) {
                row[x] = 255;
                error = value - 255;
            } else {
                row[x] = 0;
                error = value;
            }
            // Black and white parts of a page carry no error: nothing to pass on.
            if (error == 0)
                continue;
            // Shares that would fall outside the row are dropped, and integer division drops
            // fractions: of an error of 100 only 98 is passed on.
            if (x + 1 < width) {
                current[static_cast<size_t>(x + 1)] += error * 7 / 16;
                below[static_cast<size_t>(x + 1)] += error * 1 / 16;
            }
            if (x > 0)
                below[static_cast<size_t>(x - 1)] += error * 3 / 16;
            below[static_cast<size_t>(x)] += error * 5 / 16;
        }
        // The errors gathered for the next row become current. The used buffer must then be
        // cleared, or old errors would be added again two rows on.
        current.swap(below);
        std::fill(below.begin(), below.end(), 0);
    }
    page.bilevel = true;
}

// Turns 0 and 255 into bits and appends the page to the list. Rows beyond kPageRows and columns
// beyond kPageWidth are cut off.
bool Conversion::Pack(int number, GrayPage& page)
{
    int rows = std::min(page.rows, TiffProcessor::kPageRows);
    fax_chunk* chunk = fax_chunk_new(FAX_PAGE_ROW_OCTETS, rows);
    if (!chunk) {
        KQ_DEBUG("TiffProcessor: Page " << number << ": out of mem for "
                                        << static_cast<int64_t>(FAX_PAGE_ROW_OCTETS) * rows);
        return false;
    }
    // Pages narrower than the fax row keep this white to the right of their last octet.
    std::fill_n(chunk->data, static_cast<size_t>(FAX_PAGE_ROW_OCTETS) * static_cast<size_t>(rows), 0xFF);
    // Widths are multiples of 8, so whole octets are packed.
    int octets = std::min(page.width, TiffProcessor::kPageWidth) / 8;
    for (int y = 0; y < rows; ++y) {
        const uint8_t* in = page.Row(y);
        uint8_t* out = chunk->data + static_cast<size_t>(y) * FAX_PAGE_ROW_OCTETS;
        for (int o = 0; o < octets; ++o) {
            // The first pixel goes to bit 0 and white is 1: a black pixel followed by seven white
            // ones gives 0xFE.
            unsigned bits = 0;
            for (int b = 0; b < 8; ++b)
                bits |= static_cast<unsigned>(in[8 * o + b] != 0) << b;
            out[o] = static_cast<uint8_t>(bits);
        }
    }
    if (!lputend(&m_pages, chunk)) {
        KQ_DEBUG("TiffProcessor: Page " << number << ": lputend failed");
        // The list did not take the chunk, so it is still owned here. After a successful lputend
        // it is freed with the list.
        fax_chunk_free(chunk);
        return false;
    }
    return true;
}

// Takes the current directory through all the stages. done is advanced at each report, also inside
// Scale, so a scaled page reports five steps and an unscaled one four.
bool Conversion::Page(int number, int& done)
{
    // Depth and sample count have defaults in libtiff, so a file may leave them out. Photometric,
    // length and width have none and fail the page when missing.
    uint16_t bitsPerSample = 1, samplesPerPixel = 1, photometric = 0;
    uint32_t rows = 0, width = 0;
    if (!Tiff().TIFFGetFieldDefaulted(m_tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample)) {
        KQ_DEBUG("TiffProcessor: Page " << number << ": no BPS tag");
        return false;
    }
    if (!Tiff().TIFFGetFieldDefaulted(m_tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel)) {
        KQ_DEBUG("TiffProcessor: Page " << number << ": no SPP tag");
        return false;
    }
    if (!Tiff().TIFFGetField(m_tif, TIFFTAG_PHOTOMETRIC, &photometric)) {
        KQ_DEBUG("TiffProcessor: Page " << number << ": no photometric tag");
        return false;
    }
    if (!Tiff().TIFFGetField(m_tif, TIFFTAG_IMAGELENGTH, &rows)) {
        KQ_DEBUG("TiffProcessor: Page " << number << ": no image length");
        return false;
    }
    if (!Tiff().TIFFGetField(m_tif, TIFFTAG_IMAGEWIDTH, &width)) {
        KQ_DEBUG("TiffProcessor: Page " << number << ": no image width");
        return false;
    }
    GrayPage page;
    // Rounded up to whole octets, 1725 to 1728. The sum is made in 64 bits so a width near the
    // 32-bit limit does not wrap.
    int64_t stride = (int64_t{width} + 7) / 8 * 8;
    if (!Allocate(number, page, stride, rows))
        return false;
    page.imageWidth = static_cast<int>(width);
    float horizontal, vertical;
    Resolution(m_tif, horizontal, vertical);
    if (!Read(number, page, bitsPerSample, samplesPerPixel, photometric))
        return false;
    if (!Report(++done))
        return false;

    // Inside the limits the pixels are kept as they are, which also spares a black and white page
    // the dithering. One axis outside is enough to resample both.
    if (horizontal < TiffProcessor::kMinUnscaledDpi || horizontal > TiffProcessor::kMaxUnscaledDpi ||
        vertical < TiffProcessor::kMinUnscaledDpi || vertical > TiffProcessor::kMaxUnscaledDpi) {
        if (!Scale(number, page, horizontal, vertical, done))
            return false;
        page.bilevel = false;
    }
    // Comes after scaling because the overlays are placed in rows of the 200 dpi canvas, and
    // before dithering so their grays become dots too.
    if (m_mode == 1 && !DrawOnCanvas(page))
        return false;
    if (!Report(++done))
        return false;
    if (!page.bilevel)
        Dither(page);
    if (!Report(++done))
        return false;
    if (!Pack(number, page))
        return false;
    // The page is already in the list; a cancel here still drops it along with the others.
    return Report(++done);
}

lnode* Conversion::Run(int* unreadableRows)
{
    int directories = 0;
    // Counts by trying each directory until one fails, since the progress total is needed before
    // the first page. This leaves the handle off the first directory, so the loop below selects
    // each one itself.
    while (Tiff().TIFFSetDirectory(m_tif, static_cast<tdir_t>(directories)))
        ++directories;
    // Counts one page more than the file has: three pages give a total of four pages' steps.
    m_total = TiffProcessor::kStepsPerPage * (directories + 1);
    bool ok = Report(0);
    for (int k = 0; ok && k < directories; ++k) {
        // Starts from the page's own multiple, so a page that skipped scaling does not shift the
        // progress of the next.
        int done = TiffProcessor::kStepsPerPage * k;
        ok = Tiff().TIFFSetDirectory(m_tif, static_cast<tdir_t>(k)) && Page(k + 1, done);
    }
    *unreadableRows = m_unreadableRows;
    // The count of unreadable rows has been handed over by now, also for a failed or cancelled
    // run.
    if (!ok) {
        KQ_DEBUG("TiffProcessor: Canceled/Error");
        return nullptr;
    }
    lnode* pages = m_pages;
    // Ownership passes to the caller; without this the destructor would free the list being
    // returned. A file without directories returns null as well.
    m_pages = nullptr;
    return pages;
}

}  // namespace

const std::array<std::array<uint8_t, 8>, 256> TiffProcessor::m_ExpandTable = MakeExpandTable(0xFF, 0x00);  // 1 is white
// The three weights add up to 1, so equal red, green and blue keep their level. Tables replace
// three multiplications a pixel with lookups.
const std::array<float, 256> TiffProcessor::m_LumaRedTable = MakeLumaTable(0.299f);
const std::array<float, 256> TiffProcessor::m_LumaGreenTable = MakeLumaTable(0.587f);
const std::array<float, 256> TiffProcessor::m_LumaBlueTable = MakeLumaTable(0.114f);

// Returns the pages as a list the caller must free, or null on failure, cancellation or a file
// without pages.
lnode* TiffProcessor::ConvertFile(const char* path, int* unreadableRows, ProgressHandler* handler, int mode)
{
    int unreadable = 0;
    // A caller who does not want the count gets a local one, so the code below can write it
    // without asking.
    if (!unreadableRows)
        unreadableRows = &unreadable;
    *unreadableRows = 0;
    if (!path)
        return nullptr;
    // Declared before the handle is opened and alive until after TIFFClose, because libtiff's
    // handlers point to it.
    TiffMessageSink sink("TiffProcessor");
    // Strips chopped into small reads; no mapping of a file that may change under us.
    TIFF* tif = sink.Open(path, "rCm");
    if (!tif) {
        KQ_DEBUG("TiffProcessor: cannot open " << path);
        return nullptr;
    }
    lnode* pages = nullptr;
    try {
        // Lives only inside the try block, so pages left from a failed run are freed before the
        // file is closed.
        Conversion conversion(tif, handler, mode);
        pages = conversion.Run(unreadableRows);
    } catch (const std::bad_alloc&) {
        // Reached from buffers with no handler of their own, such as those of ReadScanlines and
        // Dither. The unreadable count then stays 0, as Run did not get to store it.
        KQ_DEBUG("TiffProcessor: Canceled/Error");
    }
    Tiff().TIFFClose(tif);
    return pages;
}
