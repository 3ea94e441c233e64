// A drop target: a screen rectangle that accepts certain panels and shows one
// of the panels docked in it over an area of its host.
#pragma once

#include <wx/gdicmn.h>
#include <wx/object.h>

#include <set>

class wxWindow;

// GUI thread. Registers itself with the drag manager for its life. Owns no panel.
class CDropElement : public wxObject {
public:
    CDropElement();
    ~CDropElement() override;

    // Lets the panel go; it must be held. When it was shown, the first panel still held is shown.
    virtual void Remove(wxWindow* panel);
    // Shows the panel and holds it.
    virtual void Add(wxWindow* panel);
    virtual void OnDragEnter(wxWindow* /*panel*/) {}
    virtual void OnDragLeave(wxWindow* /*panel*/) {}

    // The area (host client coordinates) and where drops count (screen coordinates;
    // the area when `drop` is empty). Held panels move over the new area.
    void SetRect(const wxRect& area, const wxRect& drop);
    void Accept(wxWindow* panel, bool add);
    bool Holds(wxWindow* panel) const { return m_held.count(panel) != 0; }
    bool Accepts(wxWindow* panel) const { return m_accepted.count(panel) != 0; }
    // Hides the shown panel and puts this accepted one over the area; null leaves the area empty.
    void Show(wxWindow* panel);

    const wxRect& GetDropRect() const { return m_drop; }
    const wxRect& GetAreaRect() const { return m_area; }
    wxWindow* GetShown() const { return m_shown; }
    // The manager went first: nothing to unregister from.
    void ForgetManager() { m_registered = false; }

protected:
    wxRect m_drop;
    wxRect m_area;
    wxWindow* m_shown = nullptr;
    std::set<wxWindow*> m_accepted;
    std::set<wxWindow*> m_held;

private:
    bool m_registered = false;
};
