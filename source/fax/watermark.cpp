// The two page overlays every fax document may carry: a watermark and a footer.
#include "fax/watermark.h"

std::mutex Watermark::s_slotMutex;
std::shared_ptr<MemoryTiffReader> Watermark::m_pWatermark;
std::shared_ptr<MemoryTiffReader> Watermark::m_pFooter;

namespace {

std::shared_ptr<MemoryTiffReader> NewReader(const void* lengthPrefixed)
{
    if (!lengthPrefixed)
        return nullptr;
    return std::make_shared<MemoryTiffReader>(lengthPrefixed);
}

}  // namespace

void Watermark::SetWatermark(const void* lengthPrefixed)
{
    std::shared_ptr<MemoryTiffReader> reader = NewReader(lengthPrefixed);
    std::lock_guard<std::mutex> lock(s_slotMutex);
    m_pWatermark.swap(reader);
}

void Watermark::SetFooter(const void* lengthPrefixed)
{
    std::shared_ptr<MemoryTiffReader> reader = NewReader(lengthPrefixed);
    std::lock_guard<std::mutex> lock(s_slotMutex);
    m_pFooter.swap(reader);
}

std::shared_ptr<const FaxPageImg> Watermark::Image(const std::shared_ptr<MemoryTiffReader>& reader)
{
    if (!reader)
        return nullptr;
    const FaxPageImg* page = reader->GetImage();
    if (!page)
        return nullptr;
    // The page lives as long as its reader: share the reader's ownership.
    return std::shared_ptr<const FaxPageImg>(reader, page);
}

std::shared_ptr<const FaxPageImg> Watermark::GetWatermark()
{
    std::shared_ptr<MemoryTiffReader> reader;
    {
        std::lock_guard<std::mutex> lock(s_slotMutex);
        reader = m_pWatermark;
    }
    return Image(reader);
}

std::shared_ptr<const FaxPageImg> Watermark::GetFooter()
{
    std::shared_ptr<MemoryTiffReader> reader;
    {
        std::lock_guard<std::mutex> lock(s_slotMutex);
        reader = m_pFooter;
    }
    return Image(reader);
}

bool Watermark::GetBoth(std::shared_ptr<const FaxPageImg>& watermark, std::shared_ptr<const FaxPageImg>& footer)
{
    watermark = GetWatermark();
    footer = GetFooter();
    if (watermark && footer && watermark->GetFormat() == FaxPageImg::kGray &&
        footer->GetFormat() == FaxPageImg::kGrayAlpha)
        return true;
    watermark.reset();
    footer.reset();
    return false;
}
