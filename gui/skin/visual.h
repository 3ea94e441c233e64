// A named drawing primitive of the skin, shared by every element that names it.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <cstdint>

#include "skin/named.h"

class CWindow;
class wxDC;
class wxWindow;

// GUI thread. Owned by the skin that registered it. A visual keeps nothing
// about the elements that use it: what it draws depends on the arguments of
// Draw alone (the element's rectangle, text and flags word).
class CVisual : public CNamed {
public:
    CVisual(CSkin* skin, CPropertyBag* node) : CNamed(skin, node) {}

    // The natural size at the origin; empty in the base.
    virtual wxRect GetSize() const { return wxRect(); }
    // Advances an animation; true while the visual is animated.
    virtual bool Animate(CWindow* /*element*/, wxWindow* /*host*/) { return false; }
    // An element took the visual as its brush, style or drag picture.
    virtual void Attach(CWindow* /*element*/) {}
    // Gives a native control the visual's colours and fonts.
    virtual void ApplyTo(wxWindow* /*control*/) {}
    // Paints `rect` of `dc` for an element with this text and flags word.
    virtual void Draw(wxDC& dc, const wxRect& rect, const wxString& text, uint64_t flags) = 0;
};
