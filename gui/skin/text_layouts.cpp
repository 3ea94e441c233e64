// Laid-out texts kept between paints.
#include "skin/text_layouts.h"

#include <pango/pangocairo.h>
#include <wx/dc.h>
#include <wx/fontutil.h>
#include <wx/graphics.h>

#include <algorithm>

namespace {

// A few open windows hold far fewer captions and words; a table that reaches
// this starts over.
constexpr size_t kMaxTexts = 4096;

}  // namespace

// Draws texts from pango layouts kept in one process-wide table under the font's shared data and
// the text. Draw first lets Follow compare the cairo context with the last one seen. A difference
// raises m_state, and a layout stamped with another state is updated before it is shown. Clear
// releases the layouts together with the fonts held for them.
static CTextLayouts g_layouts;

// False means nothing was drawn and the caller has to draw the text another way. True also covers
// an empty text and one that yields no UTF-8, where there is nothing to draw.
bool CTextLayouts::Draw(wxDC& dc, const wxString& text, int x, int y)
{
    wxGraphicsContext* context = dc.GetGraphicsContext();
    const wxFont& font = dc.GetFont();
    if (!context || context->GetRenderer() != wxGraphicsRenderer::GetCairoRenderer() || !font.IsOk())
        return false;
    auto* cairo = static_cast<cairo_t*>(context->GetNativeContext());
    const wxObjectRefData* data = font.GetRefData();
    if (!cairo || !data)
        return false;
    if (text.empty())
        return true;
    // Has to run before the stamps are compared or written below, because it may raise m_state.
    g_layouts.Follow(cairo);
    Key key(data, text);
    auto found = g_layouts.m_layouts.find(key);
    PangoLayout* layout = nullptr;
    if (found != g_layouts.m_layouts.end()) {
        layout = found->second.layout;
        // Layouts are updated one by one as they are drawn, so a change of context costs nothing
        // for texts no longer shown.
        if (found->second.state != g_layouts.m_state) {
            pango_cairo_update_layout(cairo, layout);
            found->second.state = g_layouts.m_state;
        }
    } else {
        const wxScopedCharBuffer utf8 = text.utf8_str();
        if (!utf8.data())
            return true;
        // Emptied before the new layout is made, so that only older entries are released.
        if (g_layouts.m_layouts.size() >= kMaxTexts)
            Clear();
        layout = pango_cairo_create_layout(cairo);
        pango_layout_set_font_description(layout, font.GetNativeFontInfo()->description);
        // Pango takes the length in bytes, not characters.
        pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.length()));
        font.GTKSetPangoAttrs(layout);
        // The table takes over the reference from the create call; Clear gives it back.
        g_layouts.m_layouts.emplace(std::move(key), Layout{layout, g_layouts.m_state});
        // Each font is held once. While it is held, its data cannot be freed and the address in
        // the key cannot come to mean another font.
        if (std::none_of(g_layouts.m_fonts.begin(), g_layouts.m_fonts.end(),
                         [&](const wxFont& kept) { return kept.GetRefData() == data; }))
            g_layouts.m_fonts.push_back(font);
    }
    // The colour as the context's font carries it: the dc's text colour in
    // steps of 1/255.
    const wxColour colour = dc.GetTextForeground();
    cairo_set_source_rgba(cairo, colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0,
                          colour.Alpha() / 255.0);
    // Pango places the layout's top left corner at the current point.
    cairo_move_to(cairo, x, y);
    pango_cairo_show_layout(cairo, layout);
    return true;
}

void CTextLayouts::Follow(cairo_t* cairo)
{
    // What pango takes from the context for a layout: the matrix without its
    // translation, the target surface's font options and the context's own.
    if (!m_surfaceOptions) {
        m_surfaceOptions = cairo_font_options_create();
        m_contextOptions = cairo_font_options_create();
    }
    cairo_matrix_t matrix;
    cairo_get_matrix(cairo, &matrix);
    cairo_font_options_t* surfaceOptions = cairo_font_options_create();
    cairo_font_options_t* contextOptions = cairo_font_options_create();
    cairo_surface_get_font_options(cairo_get_target(cairo), surfaceOptions);
    cairo_get_font_options(cairo, contextOptions);
    // Leaving out the translation lets a text painted at another place keep its layout, while a
    // new scale or rotation counts as a change.
    const double linear[4] = {matrix.xx, matrix.yx, matrix.xy, matrix.yy};
    bool same = std::equal(linear, linear + 4, m_matrix) &&
                cairo_font_options_equal(surfaceOptions, m_surfaceOptions) &&
                cairo_font_options_equal(contextOptions, m_contextOptions);
    if (!same) {
        ++m_state;
        std::copy(linear, linear + 4, m_matrix);
        // After the swaps the members hold the fresh options and the locals the old ones, so the
        // destroy calls below free the right pair whether or not anything changed.
        std::swap(surfaceOptions, m_surfaceOptions);
        std::swap(contextOptions, m_contextOptions);
    }
    cairo_font_options_destroy(surfaceOptions);
    cairo_font_options_destroy(contextOptions);
}

void CTextLayouts::Clear()
{
    // The map holds plain pointers, so clearing it alone would not release the layouts.
    for (auto& entry : g_layouts.m_layouts)
        g_object_unref(entry.second.layout);
    g_layouts.m_layouts.clear();
    g_layouts.m_fonts.clear();
}
