// A TIFF image held in memory, decoded on first use into a gray page.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "fax/fax_page_img.h"

// Any thread may ask for the image. m_pageMutex guards the decoded page and
// is held while decoding; m_positionMutex guards the read position and is
// taken inside it by libtiff's procedures.
class MemoryTiffReader {
public:
    // The image as the overlay entry hands it over: a native 32-bit length,
    // then that many octets of TIFF file. The octets are copied; a null
    // buffer or a length below 0 gives an empty reader.
    explicit MemoryTiffReader(const void* lengthPrefixed);
    ~MemoryTiffReader();
    MemoryTiffReader(const MemoryTiffReader&) = delete;
    MemoryTiffReader& operator=(const MemoryTiffReader&) = delete;

    // The decoded page (8 bits a sample; one sample gives a gray page, two
    // with unassociated alpha a gray-and-alpha page), taken as 200 x 200
    // dpi; null when the file is empty or not such an image. It stays owned
    // by the reader; a failure is tried again at the next request.
    const FaxPageImg* GetImage();

    // libtiff's client procedures over the octets; `handle` is the reader.
    static tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size);
    static tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size);
    static toff_t SeekProc(thandle_t handle, toff_t offset, int whence);
    static int CloseProc(thandle_t handle);
    static toff_t SizeProc(thandle_t handle);

private:
    std::unique_ptr<FaxPageImg> Decode();

    std::vector<uint8_t> m_octets;
    std::mutex m_positionMutex;
    int64_t m_position = 0;  // guarded by m_positionMutex
    std::mutex m_pageMutex;
    std::unique_ptr<FaxPageImg> m_page;  // guarded by m_pageMutex
};
