// A null-safe reference to a level bar found by name.
#pragma once

#include "skin/element_ref.h"
#include "skin/volume.h"

// GUI thread; as long as the tree it points into. Each operation does nothing
// (or returns the neutral value) when the bar is missing.
class CVolumeRef : public CElementRef {
public:
    CVolumeRef(CWindow* root, const wxString& name) : CElementRef(dynamic_cast<CVolume*>(root->FindChild(name))) {}
    explicit CVolumeRef(CVolume* volume = nullptr) : CElementRef(volume) {}

    CVolume* GetVolume() const { return static_cast<CVolume*>(m_element); }
    void SetLimit(uint64_t limit)
    {
        if (GetVolume())
            GetVolume()->SetLimit(limit);
    }
    uint64_t SetLevel(uint64_t level) { return GetVolume() ? GetVolume()->SetLevel(level) : 0; }
    uint64_t GetLevel(uint64_t defaultValue) const { return GetVolume() ? GetVolume()->GetLevel() : defaultValue; }
};
