// A null-safe reference to a slider found by name.
#pragma once

#include "skin/element_ref.h"
#include "skin/slider.h"

// GUI thread; as long as the tree it points into. Each operation does nothing
// (or returns the neutral value) when the slider is missing.
class CSliderRef : public CElementRef {
public:
    CSliderRef(CWindow* root, const wxString& name) : CElementRef(dynamic_cast<CSlider*>(root->FindChild(name))) {}
    explicit CSliderRef(CSlider* slider = nullptr) : CElementRef(slider) {}

    CSlider* GetSlider() const { return static_cast<CSlider*>(m_element); }
    void SetRange(int64_t minimum, int64_t maximum, int64_t page)
    {
        if (GetSlider())
            GetSlider()->SetRange(minimum, maximum, page);
    }
    int64_t SetValue(int64_t value) { return GetSlider() ? GetSlider()->SetValue(value) : 0; }
    int64_t GetValue(int64_t defaultValue) const { return GetSlider() ? GetSlider()->GetValue() : defaultValue; }
};
