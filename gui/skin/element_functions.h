// Free functions over skin elements: each ignores a null element, and each
// "Named" variant first finds the element by name under a root and does
// nothing when it is absent. `host` is the window that shows the tree; with
// a host, changed elements are refreshed on it. GUI thread.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <cstdint>

class CBitmap;
class CWindow;
class wxWindow;

// The element behaves as clicked: its command travels to the root and is posted to the host.
void ClickElement(wxWindow* host, CWindow* element);
void ClickNamedElement(wxWindow* host, CWindow* root, const wxString& name);
// `on` sets `setMask` and clears `clearMask`, off the opposite; on a change the
// element's state is updated and it is refreshed. Whether the flags changed.
bool SetElementState(wxWindow* host, CWindow* element, bool on, uint64_t setMask, uint64_t clearMask);
bool SetElementEnabled(wxWindow* host, CWindow* element, bool enabled);
bool SetNamedElementEnabled(wxWindow* host, CWindow* root, const wxString& name, bool enabled);
bool SetElementChecked(wxWindow* host, CWindow* element, bool checked);
bool SetNamedElementChecked(wxWindow* host, CWindow* root, const wxString& name, bool checked);
bool SetElementVisible(wxWindow* host, CWindow* element, bool visible);
bool SetNamedElementVisible(wxWindow* host, CWindow* root, const wxString& name, bool visible);
// The visual of that name becomes the brush (kept when there is none).
void SetElementBrush(wxWindow* host, CWindow* element, const wxString& visual);
void SetNamedElementBrush(wxWindow* host, CWindow* root, const wxString& name, const wxString& visual);
bool IsElementChecked(CWindow* root, const wxString& name);
// Inverts the checked bit; the brush becomes `visualA` when the element was
// checked before and `visualB` when it was not.
void ToggleElement(wxWindow* host, CWindow* element, const wxString& visualA, const wxString& visualB);
void ToggleNamedElement(wxWindow* host, CWindow* root, const wxString& name, const wxString& visualA,
                        const wxString& visualB);
// Every child gets the command `id`; every grandchild is hidden.
void SetChildrenId(wxWindow* host, CWindow* element, long id);
// The element's children as a pop-up menu on the host at `position`, for the call only.
void PopupSkinMenu(wxWindow* host, CWindow* element, const wxPoint& position);
// The picture of a Bitmap element from the file `path` when it exists, else
// from the skin's picture `image`, fitted to the element's size; the element
// is refreshed in any case, so a failed load leaves the old picture shown.
void LoadElementPicture(wxWindow* host, CBitmap* element, const wxString& path, const wxString& image);
void LoadNamedElementPicture(wxWindow* host, CWindow* root, const wxString& name, const wxString& path,
                             const wxString& image);
// Grows or shrinks the root (and the host with it) so that `child` gets `size`.
void FitWindowToElement(wxWindow* host, CWindow* root, CWindow* child, const wxSize& size);
void FitWindowToNamedElement(wxWindow* host, CWindow* root, const wxString& name, const wxSize& size);
