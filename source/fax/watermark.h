// The two page overlays every fax document may carry: a watermark and a footer.
#pragma once

#include <memory>
#include <mutex>

#include "fax/fax_page_img.h"
#include "fax/memory_tiff_reader.h"

// Process-wide slots. Installing copies the image and replaces the slot under
// s_slotMutex; users hold the reader they got, so a replacement while a
// writer or a conversion blends a page frees nothing in use.
class Watermark {
public:
    // Each takes a length-prefixed TIFF image (see MemoryTiffReader); null
    // empties the slot.
    static void SetWatermark(const void* lengthPrefixed);
    static void SetFooter(const void* lengthPrefixed);

    // The slot's decoded page, shared with the slot, or null when the slot is
    // empty or its image cannot be decoded.
    static std::shared_ptr<const FaxPageImg> GetWatermark();
    static std::shared_ptr<const FaxPageImg> GetFooter();

    // Both overlays in the forms pages are blended with (watermark gray,
    // footer gray with alpha); false, with both null, when either is missing.
    static bool GetBoth(std::shared_ptr<const FaxPageImg>& watermark, std::shared_ptr<const FaxPageImg>& footer);

private:
    static std::shared_ptr<const FaxPageImg> Image(const std::shared_ptr<MemoryTiffReader>& reader);

    static std::mutex s_slotMutex;
    static std::shared_ptr<MemoryTiffReader> m_pWatermark;  // guarded by s_slotMutex
    static std::shared_ptr<MemoryTiffReader> m_pFooter;     // guarded by s_slotMutex
};
