// Native controls inside skins.
#include "skin/native.h"

#include "foundation/localisation.h"
#include "skin/html_window.h"
#include "skin/skin_attributes.h"
#include "skin/text_ctrl.h"
#include "skin/visual.h"

namespace {

// Compared exactly: another spelling creates no control.
const wxString kTextClass = "wxTextCtrl";
const wxString kHtmlClass = "wxHtmlWindow";

}  // namespace

// An attribute that reads as true adds its bit to the flags the base set up; a false or absent one
// clears nothing.
CNative::CNative(CSkin* skin, CPropertyBag* node) : CSimple(skin, node), m_class(ReadSkinString(node, "class"))
{
    static constexpr struct {
        const char* attribute;
        uint64_t bit;
    } kBooleans[] = {{"border", kElementBorder},
                     {"noscroll", kElementNoScroll},
                     {"multiline", kElementMultiline},
                     {"readonly", kElementReadOnly},
                     {"password", kElementPassword}};
    for (const auto& b : kBooleans)
        if (ReadSkinBool(node, b.attribute))
            m_flags.Set(b.bit);
}

// An element cloned before Attach has no control yet and gets its own when it is attached.
CWindow* CNative::Clone() const
{
    return new CNative(*this);
}

long CNative::GetControlStyle() const
{
    uint64_t flags = GetFlags();
    long style = 0;
    if (m_class == kTextClass) {
        // A text field starts with its border switched off, and the border flag takes that bit
        // away again, which leaves the toolkit's default border. The HTML view below works the
        // other way round: it starts from 0 and adds a border.
        style = wxBORDER_NONE | wxTE_PROCESS_ENTER;
        if (flags & kElementBorder)
            style &= ~long(wxBORDER_NONE);
        if (flags & kElementReadOnly)
            style |= wxTE_READONLY;
        if (flags & kElementPassword)
            style |= wxTE_PASSWORD;
        if (flags & kElementNoScroll)
            style |= wxTE_NO_VSCROLL;
        if (flags & kElementMultiline)
            style |= wxTE_MULTILINE;
    } else if (m_class == kHtmlClass) {
        if (flags & kElementBorder)
            style |= wxBORDER_SIMPLE;
        if (flags & kElementNoScroll)
            style |= wxHW_SCROLLBAR_NEVER;
    }
    return style;
}

void CNative::Attach(wxWindow* host)
{
    wxRect rect = GetAbsoluteRect();
    // Ids of zero or below are not passed on; the toolkit picks one instead.
    wxWindowID id = m_id > 0 ? static_cast<wxWindowID>(m_id) : wxID_ANY;
    if (host && m_class == kTextClass) {
        m_control = new CTextCtrl(host, id, m_text, rect.GetTopLeft(), wxSize(5, 5), GetControlStyle(), m_name);
        m_control->SetSize(rect.GetSize());
    } else if (host && m_class == kHtmlClass) {
        m_control = new CHtmlWindow(host, id, rect.GetTopLeft(), rect.GetSize(), GetControlStyle(), m_name);
    }
    if (m_control)
        m_control->SetToolTip(GetTooltip(m_name));
    LoadTexts();
    // This has to follow the creation of the control: without one, UpdateState stops after the
    // base part, and the element's shown and enabled state would not reach the control.
    UpdateState();
    // The skin's colours and fonts reach the control through its visuals.
    wxWindow* target = m_control ? m_control : host;
    // When no control was made the target is the host itself, so the host takes the look. The
    // style comes after the brush and so has the last word on a property both set.
    if (target && m_brush)
        m_brush->ApplyTo(target);
    if (target && m_style)
        m_style->ApplyTo(target);
    CWindow::Attach(target);
}

void CNative::UpdateState()
{
    // The base goes first, so the control is given the state and rectangle as they stand after its
    // update.
    CSimple::UpdateState();
    if (!m_control)
        return;
    m_control->Show(IsShown());
    m_control->Enable(IsEnabled());
    m_control->SetSize(GetAbsoluteRect(), wxSIZE_AUTO);
}
