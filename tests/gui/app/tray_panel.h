// What a notification area (trayer) shows on the X server: the icons embedded in its panel, and the
// popups (menus, tooltips) that are up.
#pragma once

#include <wx/gdicmn.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <string>
#include <vector>

// The embedded icons of the notification area: other programs' windows of
// icon size inside trayer's panel (its class is "trayer"), in screen coordinates.
inline std::vector<wxRect> TrayIcons(Display* display)
{
    std::vector<wxRect> found;
    const Atom selection = XInternAtom(display, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display))).c_str(),
                                       0);
    if (XGetSelectionOwner(display, selection) == 0)
        return found;
    Window root = DefaultRootWindow(display);
    Window rootOut, parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &rootOut, &parent, &children, &count))
        return found;
    std::function<void(Window, bool)> walk = [&](Window window, bool inTrayer) {
        XClassHint hint{};
        bool client = false;  // a window of a program other than trayer
        if (XGetClassHint(display, window, &hint)) {
            const bool trayer = hint.res_class && std::string(hint.res_class) == "trayer";
            client = inTrayer && !trayer;
            inTrayer = inTrayer || trayer;
            if (hint.res_name)
                XFree(hint.res_name);
            if (hint.res_class)
                XFree(hint.res_class);
        }
        XWindowAttributes attributes;
        if (client && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
            attributes.width >= 16 && attributes.width <= 64 && attributes.height >= 16 && attributes.height <= 64) {
            int x = 0, y = 0;
            Window child;
            XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
            found.push_back(wxRect(x, y, attributes.width, attributes.height));
        }
        Window r, p;
        Window* kids = nullptr;
        unsigned n = 0;
        if (XQueryTree(display, window, &r, &p, &kids, &n)) {
            for (unsigned i = 0; i < n; ++i)
                walk(kids[i], inTrayer);
            if (kids)
                XFree(kids);
        }
    };
    for (unsigned i = 0; i < count; ++i)
        walk(children[i], false);
    if (children)
        XFree(children);
    return found;
}

// Override-redirect windows that are mapped (menus and tooltips), in screen coordinates.
inline std::vector<wxRect> Popups(Display* display)
{
    std::vector<wxRect> popups;
    Window root = DefaultRootWindow(display), r, p;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &r, &p, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.override_redirect &&
                attributes.map_state == IsViewable && attributes.width > 20 && attributes.height > 10)
                popups.push_back(wxRect(attributes.x, attributes.y, attributes.width, attributes.height));
        }
        if (children)
            XFree(children);
    }
    return popups;
}

inline int PopupCount(Display* display)
{
    return static_cast<int>(Popups(display).size());
}
