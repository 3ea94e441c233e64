// Drawing on memory bitmaps for the skin's drawing tests: a white canvas, the
// box of what was drawn on it, pictures made in the test as file bytes.
#pragma once

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/anidecod.h>
#include <wx/imaggif.h>
#include <wx/imagpng.h>
#include <wx/quantize.h>
#include <wx/mstream.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gui_test_support.h"

// What `paint` draws on a white canvas of `size`.
inline wxImage Render(const wxSize& size, const std::function<void(wxDC&)>& paint)
{
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        paint(dc);
    }
    return bitmap.ConvertToImage();
}

// Whether the pixel is not the white of the canvas (anti-aliased edges count from a small step on).
inline bool IsInk(const wxImage& image, int x, int y)
{
    return image.GetRed(x, y) < 200 || image.GetGreen(x, y) < 200 || image.GetBlue(x, y) < 200;
}

// The smallest rectangle holding every inked pixel inside `area` (the whole image by default); empty when none.
inline wxRect InkBox(const wxImage& image, wxRect area = wxRect())
{
    if (area.IsEmpty())
        area = wxRect(0, 0, image.GetWidth(), image.GetHeight());
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    for (int y = area.y; y < area.GetBottom() + 1; ++y)
        for (int x = area.x; x < area.GetRight() + 1; ++x)
            if (IsInk(image, x, y)) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? wxRect() : wxRect(wxPoint(left, top), wxPoint(right, bottom));
}

inline wxColour PixelAt(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// Whether the colours are within `tolerance` on every channel (cairo anti-aliases edges).
inline bool Near(const wxColour& a, const wxColour& b, int tolerance = 8)
{
    return std::abs(a.Red() - b.Red()) <= tolerance && std::abs(a.Green() - b.Green()) <= tolerance &&
           std::abs(a.Blue() - b.Blue()) <= tolerance;
}

// Two pictures pixel for pixel.
inline bool SamePixels(const wxImage& a, const wxImage& b)
{
    if (a.GetSize() != b.GetSize())
        return false;
    return std::memcmp(a.GetData(), b.GetData(), static_cast<size_t>(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

// The bytes of a PNG file of the image.
inline std::string PngBytes(const wxImage& image)
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxMemoryOutputStream out;
    image.SaveFile(out, wxBITMAP_TYPE_PNG);
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// The bytes of a GIF animation of one flat colour per frame.
inline std::string GifBytes(const std::vector<wxColour>& frames, const wxSize& size, int delayMilliseconds)
{
    wxImageArray images;
    for (const wxColour& colour : frames) {
        wxImage image(size.x, size.y);
        image.SetRGB(wxRect(size), colour.Red(), colour.Green(), colour.Blue());
        // GIF frames carry a palette.
        wxImage indexed;
        EXPECT_TRUE(wxQuantize::Quantize(image, indexed, 16, nullptr, wxQUANTIZE_FILL_DESTINATION_IMAGE));
        images.Add(indexed);
    }
    wxGIFHandler handler;
    wxMemoryOutputStream out;
    EXPECT_TRUE(handler.SaveAnimation(images, &out, false, delayMilliseconds));
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// A picture of `size` in `fill` with its top-left pixel in `corner`, which marks where each copy starts.
inline wxImage MarkedPicture(const wxSize& size, const wxColour& fill, const wxColour& corner)
{
    wxImage image(size.x, size.y);
    image.SetRGB(wxRect(0, 0, size.x, size.y), fill.Red(), fill.Green(), fill.Blue());
    image.SetRGB(0, 0, corner.Red(), corner.Green(), corner.Blue());
    return image;
}

// The face every text test draws with (fonts-dejavu-core).
inline wxFont TestFont(int pixels)
{
    wxFont font(wxFontInfo(wxSize(0, pixels)));
    EXPECT_TRUE(font.SetFaceName("DejaVu Sans"));
    return font;
}

// Saves a test picture as screenshots/<name>.png beside the test program, to be looked at.
inline void SavePicture(const wxImage& image, const std::string& name)
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxFileName::Mkdir("screenshots", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    image.SaveFile("screenshots/" + name + ".png", wxBITMAP_TYPE_PNG);
}
