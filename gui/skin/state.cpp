// State visuals: one of five visuals by the element's flags.
#include "skin/state.h"

#include "skin/skin_attributes.h"
#include "skin/window.h"

// Looks up five visuals when built, fills the gaps from one another, and at each draw forwards to
// the one the flags select. Size and control setup come from the normal visual alone.
CState::CState(CSkin* skin, CPropertyBag* node)
    : CVisual(skin, node),
      m_normal(ReadSkinVisual(node, "normal")),
      m_active(ReadSkinVisual(node, "active")),
      m_pressed(ReadSkinVisual(node, "pressed")),
      m_checked(ReadSkinVisual(node, "checked")),
      m_disabled(ReadSkinVisual(node, "disabled"))
{
    // The order matters, since later steps read earlier results: with only normal and pressed
    // given, active becomes normal and checked becomes pressed.
    if (!m_active)
        m_active = m_normal;
    if (!m_pressed)
        m_pressed = m_active;
    if (!m_checked)
        m_checked = m_pressed;
    if (!m_disabled)
        m_disabled = m_normal;
}

wxRect CState::GetSize() const
{
    return m_normal ? m_normal->GetSize() : wxRect();
}

void CState::ApplyTo(wxWindow* control)
{
    if (m_normal)
        m_normal->ApplyTo(control);
}

CVisual* CState::Choose(uint64_t flags) const
{
    // Flags can be combined; an element both disabled and pressed draws as disabled.
    if (flags & (kElementRestricted | kElementDisabled))
        return m_disabled;
    if (flags & kElementPressed)
        return m_pressed;
    if (flags & kElementChecked)
        return m_checked;
    if (flags & kElementHover)
        return m_active;
    return m_normal;
}

void CState::Draw(wxDC& dc, const wxRect& rect, const wxString& text, uint64_t flags)
{
    if (CVisual* chosen = Choose(flags))
        chosen->Draw(dc, rect, text, flags);
}
