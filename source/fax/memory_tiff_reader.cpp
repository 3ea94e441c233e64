// A TIFF image held in memory, decoded on first use into a gray page.
#include "fax/memory_tiff_reader.h"

#include <algorithm>
#include <cstring>

#include "fax/tiff_library.h"
#include "fax/tiff_message_sink.h"

MemoryTiffReader::MemoryTiffReader(const void* lengthPrefixed)
{
    if (!lengthPrefixed)
        return;
    int32_t length = 0;
    std::memcpy(&length, lengthPrefixed, sizeof length);
    if (length <= 0)
        return;
    const auto* octets = static_cast<const uint8_t*>(lengthPrefixed) + sizeof length;
    m_octets.assign(octets, octets + length);
}

MemoryTiffReader::~MemoryTiffReader()
{
    std::lock_guard<std::mutex> lock(m_pageMutex);
    m_page.reset();
}

tmsize_t MemoryTiffReader::ReadProc(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* reader = static_cast<MemoryTiffReader*>(handle);
    std::lock_guard<std::mutex> lock(reader->m_positionMutex);
    if (size <= 0)
        return 0;
    int64_t left = static_cast<int64_t>(reader->m_octets.size()) - reader->m_position;
    int64_t count = std::min<int64_t>(size, std::max<int64_t>(left, 0));
    if (count > 0)
        std::memcpy(buffer, reader->m_octets.data() + reader->m_position, static_cast<size_t>(count));
    reader->m_position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t MemoryTiffReader::WriteProc(thandle_t handle, void*, tmsize_t size)
{
    auto* reader = static_cast<MemoryTiffReader*>(handle);
    std::lock_guard<std::mutex> lock(reader->m_positionMutex);
    return size;
}

toff_t MemoryTiffReader::SeekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* reader = static_cast<MemoryTiffReader*>(handle);
    std::lock_guard<std::mutex> lock(reader->m_positionMutex);
    auto length = static_cast<int64_t>(reader->m_octets.size());
    // libtiff passes offsets as unsigned; a move backwards arrives as a huge
    // value that is a negative one in two's complement.
    auto delta = static_cast<int64_t>(offset);
    int64_t base = whence == SEEK_CUR ? reader->m_position : whence == SEEK_END ? length : 0;
    int64_t position;
    if (__builtin_add_overflow(base, delta, &position))
        position = delta < 0 ? 0 : length;
    reader->m_position = std::clamp<int64_t>(position, 0, length);
    return static_cast<toff_t>(reader->m_position);
}

int MemoryTiffReader::CloseProc(thandle_t handle)
{
    auto* reader = static_cast<MemoryTiffReader*>(handle);
    std::lock_guard<std::mutex> lock(reader->m_positionMutex);
    return 0;
}

toff_t MemoryTiffReader::SizeProc(thandle_t handle)
{
    auto* reader = static_cast<MemoryTiffReader*>(handle);
    std::lock_guard<std::mutex> lock(reader->m_positionMutex);
    return static_cast<toff_t>(reader->m_octets.size());
}

const FaxPageImg* MemoryTiffReader::GetImage()
{
    std::lock_guard<std::mutex> lock(m_pageMutex);
    if (!m_page && !m_octets.empty())
        m_page = Decode();
    return m_page.get();
}

std::unique_ptr<FaxPageImg> MemoryTiffReader::Decode()
{
    {
        std::lock_guard<std::mutex> lock(m_positionMutex);
        m_position = 0;
    }
    TiffMessageSink sink("MemoryTiffReader");
    TIFF* tif = sink.ClientOpen("(fake)", "r", this, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc);
    if (!tif)
        return nullptr;
    std::unique_ptr<FaxPageImg> page;
    auto decode = [&]() -> std::unique_ptr<FaxPageImg> {
        uint16_t bitsPerSample = 0, samplesPerPixel = 0, photometric = PHOTOMETRIC_MINISBLACK;
        uint32_t rows = 0;
        Tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
        Tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
        if (bitsPerSample != 8)
            return nullptr;
        int format;
        if (samplesPerPixel == 1) {
            format = FaxPageImg::kGray;
        } else if (samplesPerPixel == 2) {
            uint16_t count = 0;
            uint16_t* kinds = nullptr;
            if (!Tiff().TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count != 1 || !kinds ||
                kinds[0] != EXTRASAMPLE_UNASSALPHA)
                return nullptr;
            format = FaxPageImg::kGrayAlpha;
        } else {
            return nullptr;
        }
        Tiff().TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);  // missing: black is zero
        if (photometric > PHOTOMETRIC_MINISBLACK)
            return nullptr;
        if (!Tiff().TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &rows))
            return nullptr;
        tmsize_t lineSize = Tiff().TIFFScanlineSize(tif);
        int channels = format == FaxPageImg::kGrayAlpha ? 2 : 1;
        if (lineSize <= 0 || int64_t{lineSize} * rows > FAX_PAGE_MAX_OCTETS)
            return nullptr;
        auto image = std::make_unique<FaxPageImg>(static_cast<int>(lineSize / channels), 0, format, 200.0f, 200.0f);
        // A row holds whole pixels; any octet past them is never copied.
        std::vector<uint8_t> line(static_cast<size_t>(std::max<tmsize_t>(lineSize, image->RowSize())));
        for (uint32_t r = 0; r < rows; ++r) {
            if (Tiff().TIFFReadScanline(tif, line.data(), r, 0) < 0)
                break;
            if (photometric == PHOTOMETRIC_MINISWHITE)
                for (int x = 0; x < image->Width(); ++x)
                    line[static_cast<size_t>(x * channels)] = static_cast<uint8_t>(255 - line[static_cast<size_t>(x * channels)]);
            image->AddRow(line.data());
        }
        return image;
    };
    page = decode();
    Tiff().TIFFClose(tif);
    return page;
}
