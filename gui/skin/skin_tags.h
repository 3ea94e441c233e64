// The tags of the skin description and the class each one builds.
#pragma once

#include <wx/string.h>

class CPropertyBag;
class CSkin;
class CVisual;
class CWindow;

enum class SkinTagKind { Visual, Element, Container, Import };

// GUI thread; a constant table.
struct SkinTag {
    const char* name;
    SkinTagKind kind;
    // Visual tags: a new visual, not yet registered (null while the tag's class is not built).
    CVisual* (*createVisual)(CSkin* skin, CPropertyBag* node);
    // Element tags: a new element, not yet linked into a tree.
    CWindow* (*createElement)(CSkin* skin, CPropertyBag* node);
};

// The entry whose name equals `tag` exactly; null for an unknown tag.
const SkinTag* FindSkinTag(const wxString& tag);
