// Attribute readers shared by the visual and element classes of the skin description. GUI thread.
#pragma once

#include <wx/colour.h>
#include <wx/string.h>

class CPropertyBag;
class CVisual;

// The colour an attribute names ("#RRGGBB" or a colour name of the toolkit);
// invalid when the attribute is absent, empty or not understood.
wxColour ReadSkinColour(CPropertyBag* node, const char* attribute);
// The visual an attribute names in the current skin; null when absent or not (yet) defined.
CVisual* ReadSkinVisual(CPropertyBag* node, const char* attribute);
wxString ReadSkinString(CPropertyBag* node, const char* attribute);
long ReadSkinLong(CPropertyBag* node, const char* attribute);
bool ReadSkinBool(CPropertyBag* node, const char* attribute);
