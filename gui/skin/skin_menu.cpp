// Menus from skin elements.
#include "skin/skin_menu.h"

#include <wx/bitmap.h>
#include <wx/menu.h>

#include "skin/skin.h"
#include "skin/window.h"

// Walks the children of an element and appends a separator, submenu or plain item for each enabled
// one, calling itself for children that have children of their own. The filled menu is returned,
// so a nested call can be passed straight to AppendSubMenu.
wxMenu* BuildMenuFromSkin(wxMenu* menu, CWindow* element)
{
    if (!menu || !element)
        return menu;
    for (CWindow* child = element->GetFirstChild(); child; child = child->GetNext()) {
        if (!child->IsEnabled())
            continue;
        wxString label = child->GetText();
        wxString accelerator = CSkin::GetAcceleratorText(child->GetName());
        if (!accelerator.empty())
            label += "\t" + accelerator;
        int id = static_cast<int>(child->GetId());
        wxMenuItem* item = nullptr;
        if (label.empty()) {
            menu->AppendSeparator();
            continue;
        }
        if (child->GetFirstChild()) {
            menu->AppendSubMenu(BuildMenuFromSkin(new wxMenu, child), label);
            continue;
        }
        if (!child->GetExtra().empty()) {
            item = new wxMenuItem(menu, id, label);
            wxImage picture;
            // The picture is set before the item is appended, as some ports need; when it fails to
            // load, the item keeps its label alone.
            if (CSkin::LoadImage(child->GetExtra(), picture))
                item->SetBitmap(wxBitmap(picture));
            menu->Append(item);
        } else {
            item = menu->Append(id, label, wxString(), child->IsChecked() ? wxITEM_CHECK : wxITEM_NORMAL);
        }
        // An item with a picture has the normal kind, and Check may only be called on a checkable
        // one.
        if (child->IsChecked() && item->IsCheckable())
            item->Check(true);
    }
    return menu;
}
