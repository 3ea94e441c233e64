// Host windows and their element trees.
#include "skin/host_trees.h"

#include <map>

#include "skin/window.h"

namespace {

std::map<const wxWindow*, CWindow*>& Trees()
{
    static std::map<const wxWindow*, CWindow*> trees;
    return trees;
}

}  // namespace

void RegisterHostTree(wxWindow* host, CWindow* root)
{
    if (host && root)
        Trees()[host] = root;
}

void UnregisterHostTree(wxWindow* host)
{
    Trees().erase(host);
}

CWindow* FindHostTree(const wxWindow* host)
{
    auto found = Trees().find(host);
    return found == Trees().end() ? nullptr : found->second;
}

CWindow* FindLiveElement(const wxWindow* host, const void* element)
{
    CWindow* root = FindHostTree(host);
    if (!root || !element || !root->Contains(static_cast<const CWindow*>(element)))
        return nullptr;
    return const_cast<CWindow*>(static_cast<const CWindow*>(element));
}
