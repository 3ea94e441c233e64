// Received pages appended to a multi-page TIFF file.
#pragma once

#include <tiffio.h>

#include <memory>
#include <string>

#include "fax/fax_page_img.h"
#include "fax/image_writer.h"
#include "fax/tiff_message_sink.h"

// Used by the received-fax writer's thread only. Mode 0 writes black and
// white pages coded as Group 3; mode 1 gray pages (LZW) with the overlays;
// other modes write nothing.
class TiffImageWriter : public ImageWriter {
public:
    // The Software tag of every page.
    static constexpr const char* kSoftware = "KavrinQuorvel";

    // Creates the file at once. In mode 1 it takes the installed overlays and
    // scales each to the file's resolution.
    TiffImageWriter(const std::string& path, int width, int mode, float horizontalResolution,
                    float verticalResolution);
    ~TiffImageWriter() override;

    bool IsOpen() const { return m_tiff != nullptr; }
    // Writes the page as the next directory, with its own width and
    // resolutions and PageNumber its page index. Mode 0 takes packed pages,
    // mode 1 gray ones. False when the file is not open, the page's format
    // does not suit the mode or libtiff reports an error.
    bool WritePage(FaxPageImg& page) override;
    bool Close() override;

private:
    // The overlays at a resolution, scaled once and kept for the next page.
    bool OverlaysFor(float horizontal, float vertical, const FaxPageImg*& watermark, const FaxPageImg*& footer);

    TiffMessageSink m_sink{"TiffImageWriter"};
    TIFF* m_tiff = nullptr;
    int m_mode;
    std::shared_ptr<const FaxPageImg> m_watermark;  // installed, null unless mode 1 with both
    std::shared_ptr<const FaxPageImg> m_footer;
    std::unique_ptr<FaxPageImg> m_scaledWatermark;  // null when the installed ones fit
    std::unique_ptr<FaxPageImg> m_scaledFooter;
    float m_scaledHorizontal = 0.0f;
    float m_scaledVertical = 0.0f;
};
