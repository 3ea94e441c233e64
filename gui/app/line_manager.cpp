// The line buttons: switching lines and showing each line's state.
#include "app/line_manager.h"

#include "app/call.h"
#include "app/phone.h"
#include "skin/element_functions.h"
#include "skin/window.h"

// Ties line buttons to the phone model's line slots by position alone: the panel's child n stands
// for slot n, so the order of the children in the skin has to match the slots. A click holds the
// call of the line being left, then moves the selection, then asks the window to make the new
// slot's call current. The selected button is kept as a bare pointer into the skin tree, and
// Refresh works out each visual anew from that pointer and the model.
CLineManager::CLineManager(CWindow* root, const wxString& panelName)
    : m_panel(root ? TElement<CWindow>(root, panelName) : TElement<CWindow>())
{
}

CWindow* CLineManager::GetLineButton(size_t index) const
{
    if (!m_panel)
        return nullptr;
    CWindow* child = m_panel->GetFirstChild();
    for (size_t i = 0; child && i < index; ++i)
        child = child->GetNext();
    return child;
}

long CLineManager::IndexOfLineButton(const CWindow* element) const
{
    if (!m_panel || !element)
        return -1;
    long index = 0;
    for (CWindow* child = m_panel->GetFirstChild(); child; child = child->GetNext(), ++index)
        if (child == element)
            return index;
    return -1;
}

void CLineManager::SelectCallLine(CPhone& phone, CCall* call)
{
    if (!m_panel)
        return;
    size_t slot = phone.IndexOfLineCall(call);
    // A slot at or past the line count means the call has no line; the selection is then cleared,
    // not left on the previous button.
    m_selected = call && slot < phone.GetLineCount() ? GetLineButton(slot) : nullptr;
}

void CLineManager::OnLineClicked(CPhone& phone, ICallSwitcher& window, CWindow* button)
{
    long index = IndexOfLineButton(button);
    if (index < 0)
        return;
    // Runs while m_selected still names the line being left. A click on the button already
    // selected holds nothing and just makes its call current again.
    if (m_selected && m_selected != button) {
        long selectedIndex = IndexOfLineButton(m_selected);
        CCall* previous = selectedIndex < 0 ? nullptr : phone.GetLineCall(static_cast<size_t>(selectedIndex));
        // An unanswered incoming call is left ringing.
        if (previous && !phone.IsWaitingCall(previous))
            window.HoldForSwitch(previous);
    }
    m_selected = button;
    phone.SelectLine(static_cast<size_t>(index));
    window.SelectCall(phone.GetLineCall(static_cast<size_t>(index)));
}

void CLineManager::SelectLineIndex(CPhone& phone, ICallSwitcher& window, size_t index)
{
    if (CWindow* button = GetLineButton(index))
        OnLineClicked(phone, window, button);
}

const char* CLineManager::VisualOf(CPhone& phone, size_t index, const CWindow* button) const
{
    // The order of the tests decides: a waiting call shows kRinging even on the selected line, and
    // kTalking is left for a call on an unselected one.
    CCall* call = phone.GetLineCall(index);
    if (call && phone.IsWaitingCall(call))
        return kRinging;
    if (call && phone.IsConferenceCall(call))
        return kConference;
    if (button == m_selected)
        return kSelect;
    return call ? kTalking : kNormal;
}

void CLineManager::Refresh(CPhone& phone, wxWindow* host)
{
    if (!m_panel)
        return;
    size_t index = 0;
    for (CWindow* child = m_panel->GetFirstChild(); child; child = child->GetNext(), ++index)
        SetElementBrush(host, child, VisualOf(phone, index, child));
}
