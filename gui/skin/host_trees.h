// Which element tree each host window shows, for checking elements carried by events.
#pragma once

class CWindow;
class wxWindow;

// GUI thread. The binding of a tree to its host registers it here and removes
// it before the tree or the host goes away. Neither side is owned.
void RegisterHostTree(wxWindow* host, CWindow* root);
void UnregisterHostTree(wxWindow* host);
// The tree shown by `host`; null when none.
CWindow* FindHostTree(const wxWindow* host);
// `element` when it is still part of the tree `host` shows, else null. The
// pointer is compared, never followed, so an element deleted since is safe to ask about.
CWindow* FindLiveElement(const wxWindow* host, const void* element);
