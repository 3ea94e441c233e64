// A skin object with a name: the base of elements and visuals.
#pragma once

#include <wx/string.h>

#include "skin/object.h"

class CSkin;
class CPropertyBag;

// GUI thread. Names are compared ignoring ASCII case wherever the skin looks them up.
class CNamed : public CObject {
public:
    CNamed() = default;
    // The skin that is building the object and the `name` attribute of its element.
    CNamed(CSkin* skin, CPropertyBag* node);
    CNamed(const CNamed&) = default;
    CNamed& operator=(const CNamed&) = default;

    const wxString& GetName() const { return m_name; }
    CSkin* GetSkin() const { return m_skin; }

protected:
    CSkin* m_skin = nullptr;  // not owned: the skin outlives everything it built
    wxString m_name;
};

// Case-insensitive ordering of names (ASCII folding), for the skin's sorted lists.
struct NoCaseLess {
    bool operator()(const wxString& a, const wxString& b) const;
};
