// Edits a skin text element where it stands: a temporary text field over the
// element, filled with its text and selected; Enter or a click elsewhere takes
// the new text over, Escape drops it. The person editor's user name and password.
#pragma once

#include <wx/eventfilter.h>

#include "skin/hook_element.h"

class CWindow;
class wxTextCtrl;

// GUI thread. One edit at a time in the whole process. While an edit is open
// the hook sits on the field and the skinned dialogs ignore Enter and Escape.
class CInPlaceEditor : public CHookElement {
public:
    // Without a window and not pushed.
    CInPlaceEditor();
    // An open edit ends without taking the text over.
    ~CInPlaceEditor() override;

    // Opens a field of the toolkit `style` over the element (host coordinates).
    void Begin(wxWindow* host, CWindow* element, long style);
    // With `commit` the element takes the field's text and the field's parent
    // gets a button command with the element's id and the text. The field goes.
    void End(bool commit);

    // The open edit's field and element; null when none is open.
    static wxTextCtrl* GetControl();
    static CWindow* GetElement();

private:
    // The field never captures the mouse (a capturing field gets no mouse
    // events at all): presses on other windows are seen here instead.
    class CPressFilter : public wxEventFilter {
    public:
        explicit CPressFilter(CInPlaceEditor& editor) : m_editor(editor) {}
        int FilterEvent(wxEvent& event) override;

    private:
        CInPlaceEditor& m_editor;
    };

    void OnKeyUp(wxKeyEvent& event);
    // Every mouse event on the field stops here, so clicks inside do not move the caret.
    void OnMouse(wxMouseEvent& event);

    CPressFilter m_filter;
    bool m_filtering = false;
};
