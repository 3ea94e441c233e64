// Menus built from skin elements (the menu bar and the skin's pop-up menus).
#pragma once

class CWindow;
class wxMenu;

// Appends one item per enabled, unrestricted child of `element` to `menu` and
// returns `menu`: an empty text is a separator, a child with children a
// submenu, an extra text names the item's picture, a checked child a checked
// item; the label carries the accelerator of the child's name after a tab. GUI thread.
wxMenu* BuildMenuFromSkin(wxMenu* menu, CWindow* element);
