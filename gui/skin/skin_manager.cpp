// The registry of bound element trees.
#include "skin/skin_manager.h"

#include <wx/window.h>

#include <algorithm>

#include "skin/host_trees.h"
#include "skin/skin.h"
#include "skin/skin_element.h"
#include "skin/window.h"

// Keeps the list of bindings between hosts and element trees and applies changes to all of them.
// Attach and Detach maintain the list together with the host-tree registration, and the look-ups
// in both directions try the latest pair before scanning the list. The static functions reach the
// same look-ups through the registered instance and give null without one.
wxDEFINE_EVENT(EVT_SKIN_BROADCAST, wxCommandEvent);

namespace {

CSkinManager* g_manager = nullptr;

}  // namespace

CSkinManager::CSkinManager()
{
    g_manager = this;
}

CSkinManager::~CSkinManager()
{
    // The latest bindings were pushed last; each pops its own handler.
    while (!m_elements.empty()) {
        // The host is read first because pop_back destroys the binding that knows it.
        wxWindow* host = m_elements.back()->GetWindow();
        UnregisterHostTree(host);
        m_elements.pop_back();
    }
    m_lastRoot = nullptr;
    m_lastHost = nullptr;
    // A manager constructed later has replaced this one and stays registered.
    if (g_manager == this)
        g_manager = nullptr;
}

CSkinManager* CSkinManager::Get()
{
    return g_manager;
}

void CSkinManager::Attach(wxWindow* host, CWindow* root)
{
    // The pair is recorded before the binding is constructed: the constructor attaches the tree to
    // its host, and a look-up made meanwhile finds the pair here although m_elements does not hold
    // it yet.
    m_lastRoot = root;
    m_lastHost = host;
    RegisterHostTree(host, root);
    m_elements.push_back(std::make_unique<CSkinElement>(host, root, true));
}

void CSkinManager::Detach(wxWindow* host)
{
    auto found = std::find_if(m_elements.begin(), m_elements.end(),
                              [host](const auto& element) { return element->GetWindow() == host; });
    if (found == m_elements.end())
        return;
    UnregisterHostTree(host);
    m_elements.erase(found);
    // Only the latest pair is forgotten. After attaching A and then B, detaching B clears it, and
    // A is found by scanning from then on.
    if (m_lastHost == host) {
        m_lastHost = nullptr;
        m_lastRoot = nullptr;
    }
}

CSkinElement* CSkinManager::FindElement(const wxWindow* host) const
{
    for (const auto& element : m_elements)
        if (element->GetWindow() == host)
            return element.get();
    return nullptr;
}

CSkinElement* CSkinManager::FindElementOfSkin(const CWindow* root) const
{
    for (const auto& element : m_elements)
        if (element->GetSkin() == root)
            return element.get();
    return nullptr;
}

CWindow* CSkinManager::GetSkin(const wxWindow* host) const
{
    if (!host)
        return nullptr;
    if (host == m_lastHost)
        return m_lastRoot;
    CSkinElement* element = FindElement(host);
    return element ? element->GetSkin() : nullptr;
}

wxWindow* CSkinManager::GetHost(CWindow* element) const
{
    if (!element)
        return nullptr;
    CWindow* root = element->GetRoot();
    if (root == m_lastRoot)
        return m_lastHost;
    CSkinElement* binding = FindElementOfSkin(root);
    return binding ? binding->GetWindow() : nullptr;
}

void CSkinManager::RestrictCommand(bool restrict, long id)
{
    for (const auto& element : m_elements) {
        // The tree is restricted first, since the accelerators are collected again from it and
        // leave out restricted elements.
        element->GetSkin()->RestrictCommand(restrict, id);
        CSkin::SetAccelerators(element->GetSkin(), element->GetWindow());
    }
}

void CSkinManager::Broadcast(int value)
{
    // A copy: a window may close itself while it handles the event.
    std::vector<wxWindow*> hosts;
    for (const auto& element : m_elements)
        if (element->GetWindow() && element->GetWindow()->IsTopLevel())
            hosts.push_back(element->GetWindow());
    for (wxWindow* host : hosts) {
        // An earlier handler may have detached this host, so the copied pointer is compared with
        // the current bindings before it is used. A window bound during the broadcast is not in
        // the copy and gets no event.
        if (!FindElement(host))
            continue;
        wxCommandEvent event(EVT_SKIN_BROADCAST, wxID_ANY);
        event.SetInt(value);
        event.SetEventObject(host);
        host->GetEventHandler()->ProcessEvent(event);
    }
}

void CSkinManager::LoadTexts()
{
    for (const auto& element : m_elements)
        element->GetSkin()->LoadTexts();
}

CWindow* CSkinManager::FindSkin(const wxWindow* host)
{
    return g_manager ? g_manager->GetSkin(host) : nullptr;
}

wxWindow* CSkinManager::FindHost(CWindow* element)
{
    return g_manager ? g_manager->GetHost(element) : nullptr;
}
