// Measured text sizes.
#include "skin/text_extents.h"

#include <wx/dc.h>

#include <algorithm>

namespace {

// Captions, list entries and the words of wrapped texts of a few open windows
// stay far below this; a table that reaches it starts over.
constexpr size_t kMaxTexts = 4096;

}  // namespace

static CTextExtents g_extents;

wxSize CTextExtents::Measure(wxDC& dc, const wxFont& font, const wxString& text)
{
    double userX = 1, userY = 1, logicalX = 1, logicalY = 1;
    dc.GetUserScale(&userX, &userY);
    dc.GetLogicalScale(&logicalX, &logicalY);
    const wxObjectRefData* data = font.GetRefData();
    if (!data || userX != 1 || userY != 1 || logicalX != 1 || logicalY != 1)
        return dc.GetTextExtent(text);
    Key key(data, dc.GetContentScaleFactor(), text);
    auto found = g_extents.m_sizes.find(key);
    if (found != g_extents.m_sizes.end())
        return found->second;
    if (g_extents.m_sizes.size() >= kMaxTexts)
        Clear();
    wxSize size = dc.GetTextExtent(text);
    g_extents.m_sizes.emplace(std::move(key), size);
    if (std::none_of(g_extents.m_fonts.begin(), g_extents.m_fonts.end(),
                     [&](const wxFont& kept) { return kept.GetRefData() == data; }))
        g_extents.m_fonts.push_back(font);
    return size;
}

void CTextExtents::Clear()
{
    g_extents.m_sizes.clear();
    g_extents.m_fonts.clear();
}
