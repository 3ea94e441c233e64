// Attribute readers of the skin description.
#include "skin/skin_attributes.h"

#include "foundation/property_bag.h"
#include "foundation/property_exchange.h"
#include "skin/skin.h"

// Turns the attributes of a description node into typed values. The colour and visual readers both
// go through the string reader, and a null node reads like an absent attribute: an empty string, 0
// or false.
wxColour ReadSkinColour(CPropertyBag* node, const char* attribute)
{
    wxString text = ReadSkinString(node, attribute);
    wxColour colour;
    if (text.empty() || !colour.Set(text))
        return wxColour();
    return colour;
}

CVisual* ReadSkinVisual(CPropertyBag* node, const char* attribute)
{
    // An absent attribute reaches the look-up as an empty name.
    return CSkin::FindVisual(ReadSkinString(node, attribute));
}

wxString ReadSkinString(CPropertyBag* node, const char* attribute)
{
    return node ? ReadPropertyString(*node, attribute, wxString()) : wxString();
}

long ReadSkinLong(CPropertyBag* node, const char* attribute)
{
    return node ? ReadPropertyLong(*node, attribute, 0) : 0;
}

bool ReadSkinBool(CPropertyBag* node, const char* attribute)
{
    return node && ReadPropertyBool(*node, attribute, false);
}
