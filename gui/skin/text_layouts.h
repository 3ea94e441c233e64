// Laid-out texts kept between paints, so that a window drawing the same
// captions paint after paint shapes each one once.
#pragma once

#include <wx/font.h>
#include <wx/string.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class wxDC;
typedef struct _PangoLayout PangoLayout;
typedef struct _cairo cairo_t;
typedef struct _cairo_font_options cairo_font_options_t;

// GUI thread only (one process-wide table, no lock). A layout is kept under
// the font's shared data and the text; the font is held while its layouts are,
// so its data cannot be freed and reused by another. A layout drawn on a cairo
// context whose transformation or font options differ from those it was laid
// out for is brought up to date first, as a layout made for that context
// would be; otherwise it is drawn as it is (bringing it up to date anyway
// would lay it out again: pango counts every update as a change).
class CTextLayouts {
public:
    // Draws one line of `text` at (x, y) in the dc's font and text colour as
    // the dc's cairo graphics context draws a text, and true; false, drawing
    // nothing, when the dc has no cairo context or no font.
    static bool Draw(wxDC& dc, const wxString& text, int x, int y);
    // Forgets every layout (and the fonts held for them).
    static void Clear();

private:
    struct Layout {
        PangoLayout* layout;
        uint64_t state;  // the m_state it was last brought up to date for
    };
    using Key = std::pair<const wxObjectRefData*, wxString>;

    // Counts the cairo states (matrix without translation, font options) met in turn.
    void Follow(cairo_t* cairo);

    std::map<Key, Layout> m_layouts;
    std::vector<wxFont> m_fonts;
    uint64_t m_state = 0;
    double m_matrix[4] = {0, 0, 0, 0};
    cairo_font_options_t* m_surfaceOptions = nullptr;
    cairo_font_options_t* m_contextOptions = nullptr;
};
