// The base text visual.
#include "skin/label.h"

#include <wx/dc.h>
#include <wx/settings.h>

#include <algorithm>

#include "foundation/localisation.h"
#include "skin/coord.h"
#include "skin/drawing.h"
#include "skin/geometry.h"
#include "skin/skin_attributes.h"
#include "skin/window.h"

namespace {

// The natural size of a label whose font could not be made.
constexpr int kNoFontHeight = 20;

uint64_t ReadAlignment(CPropertyBag* node)
{
    wxString horizontal = ReadSkinString(node, "align").Lower();
    uint64_t align = kAlignCentreHorizontal;
    if (horizontal == "left")
        align = 0;
    else if (horizontal == "right")
        align = kAlignRight;
    wxString vertical = ReadSkinString(node, "valign").Lower();
    if (vertical == "top")
        return align;
    if (vertical == "bottom")
        return align | kAlignBottom;
    return align | kAlignCentreVertical;
}

// A face the toolkit refuses leaves the font it was tried on unusable, so
// each face is tried on a copy.
wxFont WithFirstFace(const wxFont& font, const wxString& faces)
{
    if (faces.empty())
        return font;
    wxArrayString pieces = wxSplit(faces, ',', '\0');
    for (const wxString& piece : pieces) {
        wxFont candidate(font);
        if (!piece.empty() && candidate.SetFaceName(piece) && candidate.IsOk())
            return candidate;
    }
    return font;
}

}  // namespace

CLabel::CLabel(CSkin* skin, CPropertyBag* node)
    : CVisual(skin, node),
      m_colour(ReadSkinColour(node, "color")),
      m_align(ReadAlignment(node)),
      m_shadow(ReadSkinColour(node, "shadow")),
      m_outline(ReadSkinColour(node, "outline"))
{
    // Sizes are never negative.
    long size = std::max(0L, ReadSkinLong(node, "size"));
    int pixels = static_cast<int>(size * std::max(0L, GetVerticalScale()) / 1000);
    wxFontInfo info = pixels > 0 ? wxFontInfo(wxSize(0, pixels))
                                 // No height asked for: the toolkit's own text size.
                                 : wxFontInfo(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPointSize());
    info.Family(wxFONTFAMILY_DEFAULT)
        .Italic(ReadSkinBool(node, "italic"))
        .Bold(ReadSkinBool(node, "bold"))
        .Underlined(ReadSkinBool(node, "underline"));
    wxFont font(info);
    if (font.IsOk())
        m_font = WithFirstFace(font, ReadSkinString(node, "font"));
}

wxRect CLabel::GetSize() const
{
    if (!m_font.IsOk())
        return wxRect(0, 0, 0, kNoFontHeight);
    return wxRect(wxPoint(0, 0), m_font.GetPixelSize());
}

void CLabel::Draw(wxDC& dc, const wxRect& rect, const wxString& text, uint64_t flags)
{
    if (text.empty() || !m_font.IsOk())
        return;
    if (flags & kElementMultiline) {
        DrawTextWrapped(dc, rect, UnescapeLiteral(text), m_font, m_colour, m_shadow, m_outline, m_align);
        return;
    }
    // One line only: the first piece between line breaks that is not empty.
    static const wxString kBreaks = wxS("\r\n");
    size_t start = text.find_first_not_of(kBreaks);
    if (start == wxString::npos)
        return;
    size_t end = text.find_first_of(kBreaks, start);
    wxString line = text.Mid(start, end == wxString::npos ? wxString::npos : end - start);
    DrawTextEllipsized(dc, rect, line, m_font, m_colour, m_shadow, m_outline, m_align);
}
