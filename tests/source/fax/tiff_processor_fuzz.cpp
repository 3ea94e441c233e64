// Fuzz target: a document to send converted into fax pages, in mode 0 and in
// mode 1 with both overlays installed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "fax/fax_chunk.h"
#include "fax/tiff_processor.h"
#include "fax/watermark.h"

#include "fax_document_fixtures.h"

namespace {

// Small overlays built once: uncompressed 8-bit images of w x h pixels with
// `samples` samples (the second one unassociated alpha).
std::vector<uint8_t> Overlay(uint32_t width, uint32_t rows, uint16_t samples)
{
    fax_doc_test::RawTiff t;
    t.entries = {{256, 4, width}, {257, 4, rows}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                 {273, 4, fax_doc_test::RawTiff::kDataOffset}, {277, 3, samples}, {278, 4, rows},
                 {279, 4, width * rows * samples}};
    if (samples == 2)
        t.entries.push_back({338, 3, EXTRASAMPLE_UNASSALPHA});
    for (uint32_t i = 0; i < width * rows * samples; ++i)
        t.data.push_back(static_cast<uint8_t>(samples == 2 && i % 2 ? 255 : (i * 37) % 256));
    return fax_doc_test::LengthPrefixed(t.Build());
}

bool InstallOverlays()
{
    std::vector<uint8_t> watermark = Overlay(120, 80, 1);
    std::vector<uint8_t> footer = Overlay(300, 20, 2);
    Watermark::SetWatermark(watermark.data());
    Watermark::SetFooter(footer.data());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = InstallOverlays();
    (void)installed;
    if (size < 1)
        return 0;
    // Mode 1 draws every page on a full-length canvas, dozens of times the
    // work of a small page: one first octet in 256 asks for it.
    int mode = data[0] == 1 ? 1 : 0;
    // The converter takes a file name: the input lives in an anonymous file.
    int fd = memfd_create("document", 0);
    if (fd < 0)
        return 0;
    if (write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) {
        close(fd);
        return 0;
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    int unreadable = 0;
    lnode* pages = TiffProcessor::ConvertFile(path.c_str(), &unreadable, nullptr, mode);
    close(fd);
    for (lnode* node = pages; node; node = node->next) {
        auto* page = static_cast<fax_chunk*>(node->item);
        if (page->length != FAX_PAGE_ROW_OCTETS || page->rows < 1 || page->rows > TiffProcessor::kPageRows)
            __builtin_trap();
    }
    fax_chunk_queue_flush(&pages);
    return 0;
}
