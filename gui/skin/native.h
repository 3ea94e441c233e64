// The skin tag Native: an element that places a real toolkit control (a text
// field or an HTML view) over its rectangle and keeps it shown, enabled and
// placed after the element's state.
#pragma once

#include "skin/simple.h"

class wxWindow;

// GUI thread, like the whole tree. The control is a child of the host and is
// destroyed with it, never by the element. Owners find the control by its
// window name (the element's name) under the host.
class CNative : public CSimple {
public:
    // Reads `class` and the flags border, noscroll, multiline, readonly and password.
    CNative(CSkin* skin, CPropertyBag* node);

    CWindow* Clone() const override;
    // Shows, enables and places the control after the element.
    void UpdateState() override;
    // Creates the control of the class (none for any other class) as a child
    // of the host; children of the element attach to the control.
    void Attach(wxWindow* host) override;

    wxWindow* GetControl() const { return m_control; }
    const wxString& GetClass() const { return m_class; }
    // The toolkit style the control of this element is created with (0 for no control).
    long GetControlStyle() const;

protected:
    CNative(const CNative&) = default;

private:
    wxWindow* m_control = nullptr;  // not owned: a child of the host
    wxString m_class;
};
