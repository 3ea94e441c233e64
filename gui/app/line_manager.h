// The row of line buttons of the main window: one button per line slot of the phone model.
#pragma once

#include <wx/string.h>

#include "skin/element_ref.h"

class CCall;
class CPhone;
class CWindow;
class wxWindow;

// What switching lines asks of the main window. GUI thread.
class ICallSwitcher {
public:
    virtual ~ICallSwitcher() = default;
    // Puts the call on hold because another one becomes current.
    virtual void HoldForSwitch(CCall* call) = 0;
    // Makes the call (or none) the current one: resumes, answers, refreshes.
    virtual void SelectCall(CCall* call) = 0;
};

// GUI thread; a member of the main window, as long as the window's skin tree.
// Holds no call: the buttons name line slots, the model holds the calls.
class CLineManager {
public:
    // The visuals of a line's state, from the skin.
    static constexpr const char* kRinging = "Click.Line.Ringing";
    static constexpr const char* kConference = "Click.Line.Conference";
    static constexpr const char* kSelect = "Click.Line.Select";
    static constexpr const char* kTalking = "Click.Line.Talking";
    static constexpr const char* kNormal = "Click.Line.Normal";

    // Without the panel in the tree every operation does nothing.
    CLineManager(CWindow* root, const wxString& panelName);

    // The panel's child `index` (from 0), null beyond the last.
    CWindow* GetLineButton(size_t index) const;
    // The element's place among the panel's children, -1 when it is none of them.
    long IndexOfLineButton(const CWindow* element) const;
    CWindow* GetSelectedButton() const { return m_selected; }

    // The button of the call's slot becomes the selected one (none when the
    // call has no slot or the slot no button).
    void SelectCallLine(CPhone& phone, CCall* call);
    // Switches to the clicked line: the call of the line left is held (unless
    // it still rings in), the chosen line's call (or none) becomes current.
    void OnLineClicked(CPhone& phone, ICallSwitcher& window, CWindow* button);
    void SelectLineIndex(CPhone& phone, ICallSwitcher& window, size_t index);
    // Every button shows its line's state; repainted on `host`.
    void Refresh(CPhone& phone, wxWindow* host);
    // The visual a button gets by the first matching rule.
    const char* VisualOf(CPhone& phone, size_t index, const CWindow* button) const;

private:
    TElement<CWindow> m_panel;
    CWindow* m_selected = nullptr;
};
