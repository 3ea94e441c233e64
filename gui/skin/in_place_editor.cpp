// In-place editing of skin texts.
#include "skin/in_place_editor.h"

#include <wx/app.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "skin/command_events.h"
#include "skin/skinned_window_settings.h"
#include "skin/window.h"

namespace {

// The open edit; the field may be destroyed with its dialog before the editor ends.
CWindow* g_element = nullptr;
wxWeakRef<wxTextCtrl> g_control;

}  // namespace

// The base gets no window, so nothing is pushed yet. Begin pushes this same object onto each new
// field and End pops it, which lets one editor serve many edits in turn.
CInPlaceEditor::CInPlaceEditor() : CHookElement(nullptr, false), m_filter(*this)
{
    Bind(wxEVT_KEY_UP, &CInPlaceEditor::OnKeyUp, this);
    for (const wxEventTypeTag<wxMouseEvent>& type :
         {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_MIDDLE_DCLICK,
          wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_MOTION, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW,
          wxEVT_MOUSEWHEEL})
        Bind(type, &CInPlaceEditor::OnMouse, this);
}

CInPlaceEditor::~CInPlaceEditor()
{
    // End clears m_window and m_pushed, so the base destructor, which runs afterwards, does not
    // pop a second time.
    if (m_window)
        End(false);
    if (m_filtering)
        wxEvtHandler::RemoveFilter(&m_filter);
}

wxTextCtrl* CInPlaceEditor::GetControl()
{
    return g_control.get();
}

CWindow* CInPlaceEditor::GetElement()
{
    // The element counts only while the field lives: when the field is destroyed with its dialog
    // the weak reference turns null, and the leftover element pointer is not handed out.
    return g_control ? g_element : nullptr;
}

void CInPlaceEditor::Begin(wxWindow* host, CWindow* element, long style)
{
    if (!host || !element)
        return;
    wxRect rect = element->GetAbsoluteRect();
    wxString text = element->GetText();
    g_element = element;
    // End posts its command with the field's id, so a positive element id is passed on: element 42
    // gives field 42. For zero or a negative id the toolkit picks one.
    wxWindowID id = element->GetId() > 0 ? static_cast<wxWindowID>(element->GetId()) : wxID_ANY;
    auto* control = new wxTextCtrl(host, id, text, rect.GetTopLeft(), rect.GetSize(), style);
    g_control = control;
    control->SetFocus();
    control->SetSelection(0, static_cast<long>(text.length()));
    m_window = control;
    m_pushed = true;
    control->PushEventHandler(this);
    SetInPlaceEditing(true);
    if (!m_filtering) {
        wxEvtHandler::AddFilter(&m_filter);
        m_filtering = true;
    }
}

void CInPlaceEditor::End(bool commit)
{
    // Null when the field has already been destroyed; then nothing is popped or committed, and
    // just the filter and the edit's state are reset.
    wxTextCtrl* control = g_control.get();
    if (m_filtering) {
        wxEvtHandler::RemoveFilter(&m_filter);
        m_filtering = false;
    }
    // Popped before the field goes: the toolkit insists a window has no pushed handlers left.
    if (m_pushed && m_window && m_window == control)
        control->PopEventHandler(false);
    m_window = nullptr;
    m_pushed = false;
    if (control) {
        if (commit && g_element) {
            wxString value = control->GetValue();
            // The element is updated before the command is posted, so a receiver that reads the
            // element finds the new text there.
            g_element->SetText(value);
            PostCommandString(control->GetParent(), control->GetId(), value);
        }
        if (control->HasCapture())
            control->ReleaseMouse();
        // Deleted once the event being handled (perhaps the field's own) is over.
        control->Hide();
        wxTheApp->ScheduleForDestruction(control);
    }
    g_control = nullptr;
    g_element = nullptr;
    SetInPlaceEditing(false);
}

void CInPlaceEditor::OnKeyUp(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER)
        End(true);
    else if (event.GetKeyCode() == WXK_ESCAPE)
        End(false);
}

void CInPlaceEditor::OnMouse(wxMouseEvent& /*event*/)
{
}

int CInPlaceEditor::CPressFilter::FilterEvent(wxEvent& event)
{
    wxEventType type = event.GetEventType();
    // The toolkit runs filters ahead of the normal handlers for events of all windows, so
    // unrelated types leave at once. Right and middle presses are among them and do not end the
    // edit.
    if (type != wxEVT_LEFT_DOWN && type != wxEVT_LEFT_DCLICK)
        return Event_Skip;
    wxTextCtrl* control = g_control.get();
    if (!control || event.GetEventObject() == control)
        return Event_Skip;
    // A press anywhere else takes the edit over first; the press then acts where it landed.
    m_editor.End(true);
    return Event_Skip;
}
