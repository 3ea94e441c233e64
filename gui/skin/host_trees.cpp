// Host windows and their element trees.
#include "skin/host_trees.h"

#include <map>

#include "skin/select.h"
#include "skin/window.h"

namespace {

// Whether `element` lies in a row of one of the lists under `root`: the rows'
// windows are no children of the tree, yet their buttons raise its commands.
bool InListRows(const CWindow* root, const CWindow* element)
{
    if (auto* list = dynamic_cast<const CSelect*>(root); list && list->EntriesContain(element))
        return true;
    for (CWindow* child = root->GetFirstChild(); child; child = child->GetNext())
        if (InListRows(child, element))
            return true;
    return false;
}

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
    const auto* wanted = static_cast<const CWindow*>(element);
    if (!root || !element || (!root->Contains(wanted) && !InListRows(root, wanted)))
        return nullptr;
    return const_cast<CWindow*>(static_cast<const CWindow*>(element));
}
