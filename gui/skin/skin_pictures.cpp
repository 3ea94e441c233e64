// Skin pictures and icons.
#include "skin/skin_pictures.h"

#include <wx/bitmap.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <vector>

#include "foundation/text_utils.h"
#include "skin/geometry.h"
#include "skin/skin.h"

namespace {

// Loads skin pictures as icons, and crops or decodes images from elsewhere. A status is an index
// into this table, so its order is the mapping: 2 gives "Icon.Tray.Online.png". Failures come back
// as empty icons, invalid images or false.
constexpr const char* kTrayIcons[] = {
    "Icon.Tray.Offline.png", "Icon.Tray.Invisible.png", "Icon.Tray.Online.png", "Icon.Tray.Away.png",
    "Icon.Tray.Busy.png",    "Icon.Tray.Phone.png",     "Icon.Tray.Lunch.png",  "Icon.Tray.BeBack.png",
};

}  // namespace

wxString GetTrayIconName(int status)
{
    if (status < 0 || status >= static_cast<int>(std::size(kTrayIcons)))
        return wxString();
    return kTrayIcons[status];
}

wxIcon GetTrayIconFile(CSkin* skin, int status)
{
    wxString name = GetTrayIconName(status);
    return name.empty() ? wxIcon() : LoadSkinIcon(skin, name);
}

wxIcon LoadSkinIcon(CSkin* /*skin*/, const wxString& name)
{
    // Pictures come from the current skin, which is the one the caller holds.
    wxImage picture;
    if (!CSkin::LoadImage(name, picture))
        return wxIcon();
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(picture));
    return icon;
}

bool ScaleImageToFit(wxImage& image, int width, int height)
{
    if (!image.IsOk() || width <= 0 || height <= 0)
        return false;
    wxSize part(width, height);
    // For a target of 100 × 50, a picture of 400 × 400 gives a part of 400 × 200, which is then
    // reduced to the target.
    ScaleToFit(part, image.GetSize());
    // GetSubImage needs a rectangle that lies inside the picture.
    part.x = std::min(part.x, image.GetWidth());
    part.y = std::min(part.y, image.GetHeight());
    if (part.x <= 0 || part.y <= 0)
        return false;
    image = image.GetSubImage(wxRect(wxPoint(0, 0), part)).Scale(width, height, wxIMAGE_QUALITY_BICUBIC);
    return image.IsOk();
}

wxImage ImageFromBase64(const wxString& text)
{
    if (text.empty())
        return wxImage();
    // Called without a buffer to learn the size; the second call fills the buffer, and its result
    // sets the length of the stream.
    size_t size = Base64Decode(text, nullptr, 0);
    if (size == 0)
        return wxImage();
    std::vector<unsigned char> bytes(size);
    size = Base64Decode(text, bytes.data(), bytes.size());
    // The stream reads from the vector without copying it, so the bytes must outlive the load.
    wxMemoryInputStream stream(bytes.data(), size);
    // Silences the toolkit's log messages about undecodable data until the function returns.
    wxLogNull quiet;
    wxImage image;
    if (!image.LoadFile(stream, wxBITMAP_TYPE_ANY))
        return wxImage();
    return image;
}
