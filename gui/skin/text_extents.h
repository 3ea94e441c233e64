// The sizes of texts already measured, so that a window painting the same
// captions paint after paint lays each one out once.
#pragma once

#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <map>
#include <tuple>
#include <vector>

class wxDC;

// GUI thread only (one process-wide table, no lock). A size is kept under the
// font's shared data, the text and the device's content scale; the font is
// held while its sizes are, so its data cannot be freed and reused by another.
// A size is taken to be the same on every unscaled dc of the display (window
// and memory dcs lay text out with the same pango font options); a display
// whose font settings change while the program runs needs Clear.
class CTextExtents {
public:
    // Width and height of one line of `text` in `font`, as dc.GetTextExtent
    // gives them; `font` must be the dc's current font. A device with a user
    // or logical scale is measured every time.
    static wxSize Measure(wxDC& dc, const wxFont& font, const wxString& text);
    // Forgets every size (and the fonts held for them).
    static void Clear();

private:
    using Key = std::tuple<const wxObjectRefData*, double, wxString>;
    std::map<Key, wxSize> m_sizes;
    std::vector<wxFont> m_fonts;
};
