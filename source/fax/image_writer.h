// Where the received-fax writer puts decoded pages.
#pragma once

#include <string>

#include "fax/fax_page_img.h"

// Used by the writer's thread only.
class ImageWriter {
public:
    ImageWriter(std::string path, int width, float horizontalResolution, float verticalResolution)
        : m_path(std::move(path)),
          m_width(width),
          m_horizontalResolution(horizontalResolution),
          m_verticalResolution(verticalResolution)
    {
    }
    // A file that was not closed is removed: it holds an unfinished fax.
    virtual ~ImageWriter() = default;
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    // Appends a page; false when it could not be written.
    virtual bool WritePage(FaxPageImg& page) = 0;
    // Completes the file; false when it could not be completed.
    virtual bool Close() = 0;

protected:
    std::string m_path;
    int m_width;
    float m_horizontalResolution;
    float m_verticalResolution;
};
