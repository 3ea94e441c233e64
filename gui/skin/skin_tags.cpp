// The tag table of the skin description. Each element or visual class adds its
// constructor to its row; a row without one is read like an element without
// its own attributes (element tags) or left out (visual tags).
#include "skin/skin_tags.h"

#include "skin/check.h"
#include "skin/click.h"
#include "skin/style.h"
#include "skin/window.h"

namespace {

template <typename T>
CVisual* MakeVisual(CSkin* skin, CPropertyBag* node)
{
    return new T(skin, node);
}

template <typename T>
CWindow* MakeElement(CSkin* skin, CPropertyBag* node)
{
    return new T(skin, node);
}

constexpr auto kVisual = SkinTagKind::Visual;
constexpr auto kElement = SkinTagKind::Element;

// Compared in this order, exactly (tags are case-sensitive).
const SkinTag kTags[] = {
    {"Image", kVisual, nullptr, nullptr},
    {"Group", kVisual, nullptr, nullptr},
    {"Print", kVisual, nullptr, nullptr},
    {"Color", kVisual, nullptr, nullptr},
    {"Brush", kVisual, nullptr, nullptr},
    {"Video", kVisual, nullptr, nullptr},
    {"Check", kVisual, MakeVisual<CCheck>, nullptr},
    {"Scale", kVisual, nullptr, nullptr},
    {"Style", kVisual, MakeVisual<CStyle>, nullptr},
    {"Click", kVisual, MakeVisual<CClick>, nullptr},
    {"Visual", SkinTagKind::Container, nullptr, nullptr},
    {"Bitmap", kElement, nullptr, MakeElement<CWindow>},
    {"Static", kElement, nullptr, MakeElement<CWindow>},
    {"Button", kElement, nullptr, MakeElement<CWindow>},
    {"Native", kElement, nullptr, MakeElement<CWindow>},
    {"Slider", kElement, nullptr, MakeElement<CWindow>},
    {"Volume", kElement, nullptr, MakeElement<CWindow>},
    {"Select", kElement, nullptr, MakeElement<CWindow>},
    {"Dialog", kElement, nullptr, MakeElement<CWindow>},
    {"Import", SkinTagKind::Import, nullptr, nullptr},
};

}  // namespace

const SkinTag* FindSkinTag(const wxString& tag)
{
    for (const SkinTag& entry : kTags)
        if (tag == entry.name)
            return &entry;
    return nullptr;
}
