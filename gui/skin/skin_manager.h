// The one registry of bound element trees and their host windows, and the
// changes applied to all of them at once.
#pragma once

#include <wx/event.h>

#include <memory>
#include <vector>

class CSkinElement;
class CWindow;
class wxWindow;

// The event type of CSkinManager::Broadcast; skinned dialogs and frames route it.
wxDECLARE_EVENT(EVT_SKIN_BROADCAST, wxCommandEvent);

// GUI thread. One instance, held by the application object; the static
// functions find it (and do nothing while there is none). Bindings are kept
// in the order of attachment.
class CSkinManager : public wxEvtHandler {
public:
    CSkinManager();
    CSkinManager(const CSkinManager&) = delete;
    CSkinManager& operator=(const CSkinManager&) = delete;
    // Unbinds every remaining window.
    ~CSkinManager() override;

    static CSkinManager* Get();

    // Binds the tree to the host (once per host).
    void Attach(wxWindow* host, CWindow* root);
    // Unbinds the host, popping its binding; nothing for an unknown host.
    void Detach(wxWindow* host);
    CSkinElement* FindElement(const wxWindow* host) const;
    CSkinElement* FindElementOfSkin(const CWindow* root) const;
    // The root bound to the host; null when none.
    CWindow* GetSkin(const wxWindow* host) const;
    // The host showing the tree that holds `element`; null when none.
    wxWindow* GetHost(CWindow* element) const;
    // Restricts (or releases) the command in every bound tree and
    // reinstalls each tree's accelerators, so restricted commands lose their keys.
    void RestrictCommand(bool restrict, long id);
    // An EVT_SKIN_BROADCAST event with id -1 and `value` processed at once by
    // every bound top-level window, in order of attachment.
    void Broadcast(int value);
    // The language texts of every bound tree, after a language change.
    void LoadTexts();

    // The same through the one instance, for callers without it.
    static CWindow* FindSkin(const wxWindow* host);
    static wxWindow* FindHost(CWindow* element);

private:
    std::vector<std::unique_ptr<CSkinElement>> m_elements;
    // The latest attachment, asked first by the look-ups.
    CWindow* m_lastRoot = nullptr;
    wxWindow* m_lastHost = nullptr;
};
