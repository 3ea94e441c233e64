// Pictures of the skin and from outside: tray icons, icons, fitted and decoded images. GUI thread.
#pragma once

#include <wx/icon.h>
#include <wx/image.h>
#include <wx/string.h>

class CSkin;

// The tray icon file of a presence state (0 offline to 7 be right back); empty outside that range.
wxString GetTrayIconName(int status);
// The tray icon of a presence state from the skin; an empty icon outside 0 to 7 or when missing.
wxIcon GetTrayIconFile(CSkin* skin, int status);
// A skin picture as an icon; an empty icon when it cannot be loaded.
wxIcon LoadSkinIcon(CSkin* skin, const wxString& name);
// Cuts the largest part of the picture with the aspect ratio of width ×
// height from its top-left corner and resamples it to exactly that size.
// False for an invalid picture.
bool ScaleImageToFit(wxImage& image, int width, int height);
// A picture of any supported type from its Base64 text (pictures sent by the
// account service); an invalid image for an empty text or undecodable data.
wxImage ImageFromBase64(const wxString& text);
