// The tag table of the skin description. Each element or visual class adds its
// constructor to its row; a row without one is read like an element without
// its own attributes (element tags) or left out (visual tags).
#include "skin/skin_tags.h"

#include "skin/bitmap.h"
#include "skin/brush.h"
#include "skin/button.h"
#include "skin/check.h"
#include "skin/click.h"
#include "skin/color.h"
#include "skin/dialog.h"
#include "skin/group.h"
#include "skin/image.h"
#include "skin/native.h"
#include "skin/print.h"
#include "skin/scale.h"
#include "skin/select.h"
#include "skin/slider.h"
#include "skin/static.h"
#include "skin/style.h"
#include "skin/video.h"
#include "skin/volume.h"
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
    {"Image", kVisual, MakeVisual<CImage>, nullptr},
    {"Group", kVisual, MakeVisual<CGroup>, nullptr},
    {"Print", kVisual, MakeVisual<CPrint>, nullptr},
    {"Color", kVisual, MakeVisual<CColor>, nullptr},
    {"Brush", kVisual, MakeVisual<CBrush>, nullptr},
    {"Video", kVisual, MakeVisual<CVideo>, nullptr},
    {"Check", kVisual, MakeVisual<CCheck>, nullptr},
    {"Scale", kVisual, MakeVisual<CScale>, nullptr},
    {"Style", kVisual, MakeVisual<CStyle>, nullptr},
    {"Click", kVisual, MakeVisual<CClick>, nullptr},
    {"Visual", SkinTagKind::Container, nullptr, nullptr},
    {"Bitmap", kElement, nullptr, MakeElement<CBitmap>},
    {"Static", kElement, nullptr, MakeElement<CStatic>},
    {"Button", kElement, nullptr, MakeElement<CButton>},
    {"Native", kElement, nullptr, MakeElement<CNative>},
    {"Slider", kElement, nullptr, MakeElement<CSlider>},
    {"Volume", kElement, nullptr, MakeElement<CVolume>},
    {"Select", kElement, nullptr, MakeElement<CSelect>},
    {"Dialog", kElement, nullptr, MakeElement<CDialog>},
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
