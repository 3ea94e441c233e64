// The walk that paints an element tree, clipped to the damaged area. GUI thread.
#pragma once

#include <wx/gdicmn.h>

class CWindow;
class wxDC;
class wxWindow;

// Paints `element` (whatever its visibility) and then its shown descendants
// whose rectangles meet `clip`, a parent before its children and later
// siblings over earlier ones. With `clipped` every element paints only inside
// its own rectangle and `clip`.
void PaintSkinTree(wxDC& dc, CWindow* element, const wxRect& clip, bool clipped);
// The tree of `host` over the host's whole client area with `whole`, else
// once per rectangle of the host's update region.
void PaintUpdateRegion(wxDC& dc, CWindow* root, wxWindow* host, bool whole);
