// The skin tag Check: one visual for checked elements, another for the rest.
#pragma once

#include "skin/visual.h"

// GUI thread. No fallbacks: a missing visual draws nothing.
class CCheck : public CVisual {
public:
    // Attributes checked and unchecked (visual names).
    CCheck(CSkin* skin, CPropertyBag* node);

    // Hands the call on without the checked bit, so a Style inside shows its
    // normal, hover and pressed looks rather than its checked one.
    void Draw(wxDC& dc, const wxRect& rect, const wxString& text, uint64_t flags) override;

    CVisual* Choose(uint64_t flags) const;

private:
    CVisual* m_checked = nullptr;
    CVisual* m_unchecked = nullptr;
};
