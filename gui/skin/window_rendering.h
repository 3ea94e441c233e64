// Window-level functions of skinned windows: rendering a tree's root or a
// visual into a bitmap, shaping a top-level window after its root, resizing.
// GUI thread.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/gdicmn.h>

class CVisual;
class CWindow;
class wxWindow;

// Colour channels within this distance of black fall outside a shaped window.
inline constexpr int kShapeTolerance = 8;

// Renders the root over black and gives the top-level host the shape of the
// pixels that are not black; the root's own brush alone makes the shape.
// Other hosts are left as they are. The size is the root's when not given.
void ShapeWindow(wxWindow* host, CWindow* root, const wxSize& size = wxDefaultSize);
// A new bitmap at the screen depth filled with `background`, with the root
// element alone painted on it (no children).
void RenderSkinWindow(wxBitmap& bitmap, CWindow* root, const wxSize& size, const wxColour& background);
// The same with a visual, an empty text and flags 0; the visual's natural size when none is given.
void RenderSkinVisual(wxBitmap& bitmap, CVisual* visual, const wxSize& size, const wxColour& background);
// The root takes the rectangle as its coordinates, its state is updated
// (native controls follow), the host is reshaped and repainted whole.
void ResizeSkinnedWindow(wxWindow* host, CWindow* root, const wxRect& rect);
// The window's position and size (a side of -1 asks for the toolkit's
// default); a tree bound to the window takes the size at the origin.
void SetSkinnedWindowSize(wxWindow* window, const wxRect& rect);
