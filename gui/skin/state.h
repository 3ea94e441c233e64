// A visual that draws one of five other visuals by the element's state.
#pragma once

#include "skin/visual.h"

// GUI thread. The five pointers are resolved once, by name, when the skin is
// read: only visuals defined before this one are found.
class CState : public CVisual {
public:
    // Attributes normal, active, pressed, checked, disabled; a missing active
    // takes normal, pressed takes active, checked takes pressed, disabled takes normal.
    CState(CSkin* skin, CPropertyBag* node);

    wxRect GetSize() const override;
    void ApplyTo(wxWindow* control) override;
    // Disabled or restricted, then pressed, checked, hover, normal: the first that applies.
    void Draw(wxDC& dc, const wxRect& rect, const wxString& text, uint64_t flags) override;

    // The visual Draw hands the call to for `flags`; may be null.
    CVisual* Choose(uint64_t flags) const;

private:
    CVisual* m_normal = nullptr;
    CVisual* m_active = nullptr;
    CVisual* m_pressed = nullptr;
    CVisual* m_checked = nullptr;
    CVisual* m_disabled = nullptr;
};
