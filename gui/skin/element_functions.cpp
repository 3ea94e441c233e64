// Free functions over skin elements.
#include "skin/element_functions.h"

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/window.h>

#include <memory>

#include "skin/bitmap.h"
#include "skin/skin.h"
#include "skin/skin_menu.h"
#include "skin/skin_pictures.h"
#include "skin/window.h"

namespace {

// Changes skin elements from outside and repaints them on the host window. The named variants look
// the element up through Named and pass the result on, so a null root or an absent element ends in
// the null check of the plain variant. Enabling, checking and showing differ only in the masks
// they hand to SetElementState, which repaints only when a flag changed.
CWindow* Named(CWindow* root, const wxString& name)
{
    return root ? root->FindChild(name) : nullptr;
}

}  // namespace

void ClickElement(wxWindow* host, CWindow* element)
{
    if (element)
        element->OnClick(host, element);
}

void ClickNamedElement(wxWindow* host, CWindow* root, const wxString& name)
{
    ClickElement(host, Named(root, name));
}

bool SetElementState(wxWindow* host, CWindow* element, bool on, uint64_t setMask, uint64_t clearMask)
{
    // Asking for the state the element already has stops here, so repeated calls cost no repaint.
    if (!element || !element->Flags().Change(on, setMask, clearMask))
        return false;
    element->UpdateState();
    element->Refresh(host, false);
    return true;
}

bool SetElementEnabled(wxWindow* host, CWindow* element, bool enabled)
{
    // The flag stores the opposite sense, so it goes in the clear mask: enabling clears
    // kElementDisabled and disabling sets it.
    return SetElementState(host, element, enabled, 0, kElementDisabled);
}

bool SetNamedElementEnabled(wxWindow* host, CWindow* root, const wxString& name, bool enabled)
{
    return SetElementEnabled(host, Named(root, name), enabled);
}

bool SetElementChecked(wxWindow* host, CWindow* element, bool checked)
{
    return SetElementState(host, element, checked, kElementChecked, 0);
}

bool SetNamedElementChecked(wxWindow* host, CWindow* root, const wxString& name, bool checked)
{
    return SetElementChecked(host, Named(root, name), checked);
}

bool SetElementVisible(wxWindow* host, CWindow* element, bool visible)
{
    return SetElementState(host, element, visible, 0, kElementHidden);
}

bool SetNamedElementVisible(wxWindow* host, CWindow* root, const wxString& name, bool visible)
{
    return SetElementVisible(host, Named(root, name), visible);
}

void SetElementBrush(wxWindow* host, CWindow* element, const wxString& visual)
{
    if (element && element->SetBrush(visual, false))
        element->Refresh(host, false);
}

void SetNamedElementBrush(wxWindow* host, CWindow* root, const wxString& name, const wxString& visual)
{
    SetElementBrush(host, Named(root, name), visual);
}

bool IsElementChecked(CWindow* root, const wxString& name)
{
    CWindow* element = Named(root, name);
    return element && element->IsChecked();
}

void ToggleElement(wxWindow* host, CWindow* element, const wxString& visualA, const wxString& visualB)
{
    if (!element)
        return;
    // Read before Check flips it, because the brush depends on the old state: a checked element
    // ends unchecked with visualA.
    bool wasChecked = element->IsChecked();
    element->Check(!wasChecked);
    element->SetBrush(wasChecked ? visualA : visualB, false);
    element->Refresh(host, false);
}

void ToggleNamedElement(wxWindow* host, CWindow* root, const wxString& name, const wxString& visualA,
                        const wxString& visualB)
{
    ToggleElement(host, Named(root, name), visualA, visualB);
}

void SetChildrenId(wxWindow* /*host*/, CWindow* element, long id)
{
    if (!element)
        return;
    // Only two levels are walked, and no refresh is requested here, so a caller with the tree on
    // screen has to repaint it.
    for (CWindow* child = element->GetFirstChild(); child; child = child->GetNext()) {
        child->SetId(id);
        for (CWindow* grandchild = child->GetFirstChild(); grandchild; grandchild = grandchild->GetNext())
            grandchild->Show(false);
    }
}

void PopupSkinMenu(wxWindow* host, CWindow* element, const wxPoint& position)
{
    if (!host || !element)
        return;
    // PopupMenu returns only once the menu is dismissed, so the menu can be freed at the end of
    // this call.
    std::unique_ptr<wxMenu> menu(BuildMenuFromSkin(new wxMenu, element));
    host->PopupMenu(menu.get(), position);
}

void FitWindowToElement(wxWindow* host, CWindow* root, CWindow* child, const wxSize& size)
{
    if (!root || !child)
        return;
    wxRect rootRect = root->GetRect();
    wxRect childRect = child->GetRect();
    // What surrounds the child keeps its size, so the root changes by the same difference as the
    // child: with a root of 400x300, a child of 200x100 and a wanted size of 250x80, the root
    // becomes 450x280. The child is not sized here; it has to follow the root's new size.
    wxSize grown(size.x + rootRect.width - childRect.width, size.y + rootRect.height - childRect.height);
    root->SetSize(wxRect(rootRect.GetPosition(), grown));
    if (host)
        host->SetSize(grown);
}

void FitWindowToNamedElement(wxWindow* host, CWindow* root, const wxString& name, const wxSize& size)
{
    FitWindowToElement(host, root, Named(root, name), size);
}

void LoadElementPicture(wxWindow* host, CBitmap* element, const wxString& path, const wxString& image)
{
    if (!element)
        return;
    wxImage picture;
    // An existing file decides alone: when it does not decode, the skin's picture is not tried.
    if (!path.empty() && wxFileName::FileExists(path)) {
        // A picture that does not decode is no message box: the old picture stays.
        wxLogNull quiet;
        picture.LoadFile(path, wxBITMAP_TYPE_ANY);
    } else if (!image.empty()) {
        CSkin::LoadImage(image, picture);
    }
    wxRect rect = element->GetRect();
    if (picture.IsOk() && ScaleImageToFit(picture, rect.width, rect.height))
        element->SetBitmap(wxBitmap(picture));
    element->Refresh(host, false);
}

void LoadNamedElementPicture(wxWindow* host, CWindow* root, const wxString& name, const wxString& path,
                             const wxString& image)
{
    // An element of another type casts to null and is treated like an absent one.
    LoadElementPicture(host, dynamic_cast<CBitmap*>(Named(root, name)), path, image);
}
