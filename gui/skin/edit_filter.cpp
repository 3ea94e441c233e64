// Filter boxes.
#include "skin/edit_filter.h"

#include <gtk/gtk.h>
#include <wx/textctrl.h>

namespace {

// Set while any filter writes into its own field, so the field's change report is not a filter value.
bool g_changing = false;

wxTextCtrl* FindTextControl(wxWindow* parent, const wxString& name)
{
    return parent ? dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName(name, parent)) : nullptr;
}

// GTK selects an entry's whole text when the entry is given the focus, also
// when the program gives it before its window is active; the hint would then
// read as a selection until the first key.
void DeselectHint(GtkWidget* widget, gpointer data)
{
    if (static_cast<CEditFilter*>(data)->IsHintShown() && GTK_IS_EDITABLE(widget))
        gtk_editable_select_region(GTK_EDITABLE(widget), 0, 0);
}

}  // namespace

CEditFilter::CEditFilter(wxWindow* parent, const wxString& controlName)
    : CEditFilter(FindTextControl(parent, controlName))
{
}

CEditFilter::CEditFilter(wxTextCtrl* control) : CHookElement(control, true), m_control(control)
{
    Bind(wxEVT_TEXT, &CEditFilter::OnText, this);
    Bind(wxEVT_CHAR, &CEditFilter::OnCharOrClick, this);
    Bind(wxEVT_LEFT_DOWN, &CEditFilter::OnCharOrClick, this);
    Bind(wxEVT_KEY_DOWN, &CEditFilter::OnKey, this);
    Bind(wxEVT_KEY_UP, &CEditFilter::OnKey, this);
    Bind(wxEVT_SET_FOCUS, &CEditFilter::OnFocus, this);
    if (m_control) {
        m_hint = m_control->GetValue();
        ShowHint();
        if (GtkWidget* widget = m_control->GetHandle(); widget && GTK_IS_EDITABLE(widget))
            m_grabFocusHandler = g_signal_connect_after(widget, "grab-focus", G_CALLBACK(DeselectHint), this);
    }
}

CEditFilter::~CEditFilter()
{
    if (m_grabFocusHandler)
        g_signal_handler_disconnect(m_control->GetHandle(), m_grabFocusHandler);
}

bool CEditFilter::IsEmpty() const
{
    return !m_control || g_changing || m_hintShown;
}

wxString CEditFilter::GetValue() const
{
    return IsEmpty() ? wxString() : m_control->GetValue();
}

void CEditFilter::SetText(const wxString& text)
{
    if (m_control) {
        g_changing = true;
        m_control->SetValue(text);
        m_control->SetSelection(0, 0);
        g_changing = false;
    }
    m_hintShown = !text.empty();
}

void CEditFilter::Clear()
{
    SetText(wxString());
    m_hintShown = false;
}

void CEditFilter::SetValue(const wxString& text)
{
    g_changing = false;
    m_hintShown = false;
    if (m_control)
        m_control->SetValue(text);
}

void CEditFilter::OnText(wxCommandEvent& event)
{
    if (!IsEmpty() && m_control->GetValue().empty())
        ShowHint();
    event.Skip();
}

void CEditFilter::OnCharOrClick(wxEvent& event)
{
    if (m_hintShown)
        SetText(wxString());
    event.Skip();
}

void CEditFilter::OnKey(wxKeyEvent& event)
{
    // The dialog sees navigation keys first; what it leaves goes on to the field.
    wxWindow* parent = m_control ? m_control->GetParent() : nullptr;
    if (parent && parent->GetEventHandler()->ProcessEvent(event))
        return;
    event.Skip();
}

void CEditFilter::OnFocus(wxFocusEvent& event)
{
    event.Skip();
    if (!IsEmpty() || !m_control)
        return;
    // The toolkit selects a field's whole text once it has taken the focus,
    // after this event: the hint would show as a selection the next key
    // replaces. The caret goes before the hint once the toolkit is done.
    wxTextCtrl* control = m_control;
    control->CallAfter([control] {
        if (control->HasFocus())
            control->SetSelection(0, 0);
    });
}
