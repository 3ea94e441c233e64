// The current skin: description parsing, look-ups by name, commands and accelerators.
#include "skin/skin.h"

#include <wx/filesys.h>
#include <wx/log.h>
#include <wx/window.h>

#include <algorithm>

#include "foundation/localisation.h"
#include "foundation/property_bag.h"
#include "foundation/property_exchange.h"
#include "foundation/restriction_options.h"
#include "foundation/xml_document.h"
#include "skin/skin_fs_handler.h"
#include "skin/skin_manager.h"
#include "skin/skin_tags.h"
#include "skin/visual.h"
#include "skin/window.h"

namespace {

// Builds named visuals and window trees from skin XML and answers look-ups by name, working on the
// one skin that g_current points to. Load passes the root's children to CreateElement, which picks
// an action by tag kind and goes back through LoadElements for nested tags and through Load for
// imports. Visuals and top-level windows land in maps where the first of a name wins. These
// windows serve as descriptions: CreateWindow hands out clones of them. Commands, also kept by
// name, supply the ids and keys from which accelerators and their menu texts are made.
CSkin* g_current = nullptr;

// The key codes the command table of a skin is written with.
static_assert(WXK_DELETE == 127 && WXK_END == 312 && WXK_HOME == 313 && WXK_INSERT == 322);
static_assert(WXK_NUMPAD0 == 324 && WXK_NUMPAD9 == 333 && WXK_NUMPAD_MULTIPLY == 387);
static_assert(WXK_F1 == 340 && WXK_F12 == 351 && WXK_PAGEUP == 366);
// GetAccelerator passes a command's modifiers to the toolkit as plain numbers, so both sets of
// flags must have equal values.
static_assert(int{wxACCEL_ALT} == kSkinAlt && int{wxACCEL_CTRL} == kSkinCtrl && int{wxACCEL_SHIFT} == kSkinShift);

// The skin engine's services to the layers below it, plugged in once for the
// life of the process; each asks whatever skin is current when it runs.
void PlugSkinServices()
{
    // Each CSkin constructor comes through here; without the flag every new skin would add another
    // file system handler.
    static bool plugged = false;
    if (plugged)
        return;
    plugged = true;
    wxFileSystem::AddHandler(new CSkinFSHandler);
    SetSkinFileOpener([](const wxString& name) { return CSkin::OpenCurrentFile(name); });
    // Descriptions for windows built later, and the windows already open with their keys.
    CRestrictionOptions::SetCommandRestrictor([](bool restricted, int commandId) {
        CSkin::RestrictCommand(restricted, commandId);
        if (CSkinManager* manager = CSkinManager::Get())
            manager->RestrictCommand(restricted, commandId);
    });
}

}  // namespace

bool FileNameLess::operator()(const wxString& a, const wxString& b) const
{
    // Case is ignored: "Main.xml" and "main.XML" count as the same name.
    return a.Lower() < b.Lower();
}

CSkin::CSkin()
{
    // The skin constructed last becomes the current one, even while an older one still exists.
    g_current = this;
    PlugSkinServices();
}

CSkin::~CSkin()
{
    m_visuals.clear();
    m_windows.clear();
    m_commands.clear();
    m_fileNames.clear();
    // A newer skin may have taken over already; it then stays current.
    if (g_current == this)
        g_current = nullptr;
}

CSkin* CSkin::GetCurrent()
{
    return g_current;
}

bool CSkin::Load(wxInputStream& stream)
{
    if (!g_current)
        return false;
    CxmlDocument document;
    if (!document.Load(stream, "UTF-8"))
        return false;
    wxXmlNode* root = document.GetRoot();
    if (!root || root->GetName() != "Skin")
        return false;
    // Unknown tags, refused duplicates and failed imports are skipped without a report, so true
    // tells only that the document parsed and its root was a Skin element.
    LoadElements(root, nullptr);
    return true;
}

void CSkin::LoadElements(wxXmlNode* node, CWindow* parent)
{
    if (!node)
        return;
    for (wxXmlNode* child = node->GetChildren(); child; child = child->GetNext())
        if (child->GetType() == wxXML_ELEMENT_NODE)
            CreateElement(child->GetName(), parent, child);
}

void CSkin::CreateElement(const wxString& tag, CWindow* parent, wxXmlNode* node)
{
    CSkin* skin = g_current;
    const SkinTag* entry = tag.empty() ? nullptr : FindSkinTag(tag);
    if (!skin || !entry)
        return;
    CPropertyProp bag(node);
    switch (entry->kind) {
    case SkinTagKind::Visual:
        if (entry->createVisual) {
            // Registered only once built, so a visual never finds itself by its own name.
            CVisual* visual = entry->createVisual(skin, &bag);
            // A name already taken keeps its first visual. The refused one still belongs to this
            // function and is deleted.
            if (!AddVisual(visual))
                delete visual;
        }
        break;
    case SkinTagKind::Element: {
        CWindow* element = entry->createElement(skin, &bag);
        if (parent) {
            // An element with a parent joins its tree without a name check here; a top-level one
            // must have a name that is still free.
            parent->AddChild(element);
        } else if (!AddWindow(element)) {
            delete element;
            // Leaving before LoadElements skips everything nested in a refused window.
            break;
        }
        LoadElements(node, element);
        break;
    }
    case SkinTagKind::Container:
        // The tag itself builds nothing. Its children load without a parent, so elements directly
        // inside it become top-level windows.
        LoadElements(node, nullptr);
        break;
    case SkinTagKind::Import: {
        wxString file = ReadPropertyString(bag, "file", wxString());
        // The stored spelling is used because the search below compares strings exactly; two
        // spellings of one file would otherwise pass as different files.
        wxString stored = MapFileName(file);
        auto& importing = skin->m_importing;
        if (stored.empty() || std::find(importing.begin(), importing.end(), stored) != importing.end())
            break;
        std::unique_ptr<wxInputStream> stream = OpenCurrentFile(stored);
        if (!stream)
            break;
        // The stack holds just the imports now in progress. If it is [a, b] and b imports a, that
        // import is skipped, which ends the cycle. After the pop the same file may be imported
        // again.
        importing.push_back(stored);
        Load(*stream);
        importing.pop_back();
        break;
    }
    }
}

bool CSkin::AddVisual(CVisual* visual)
{
    // The name is checked before emplace, which may build the owning pointer even for a taken name
    // and then delete the visual with it. On false the caller must still own the visual, because
    // CreateElement deletes it.
    if (!g_current || !visual || g_current->m_visuals.count(visual->GetName()))
        return false;
    g_current->m_visuals.emplace(visual->GetName(), visual);
    return true;
}

bool CSkin::AddWindow(CWindow* root)
{
    if (!g_current || !root || g_current->m_windows.count(root->GetName()))
        return false;
    g_current->m_windows.emplace(root->GetName(), root);
    return true;
}

CVisual* CSkin::FindVisual(const wxString& name)
{
    if (!g_current || name.empty())
        return nullptr;
    auto found = g_current->m_visuals.find(name);
    return found == g_current->m_visuals.end() ? nullptr : found->second.get();
}

CWindow* CSkin::FindWindow(const wxString& name)
{
    if (!g_current)
        return nullptr;
    auto found = g_current->m_windows.find(name);
    return found == g_current->m_windows.end() ? nullptr : found->second.get();
}

CWindow* CSkin::CreateWindow(const wxString& name)
{
    CWindow* description = FindWindow(name);
    return description ? description->CloneTree() : nullptr;
}

bool CSkin::DeleteWindow(const wxString& name)
{
    return g_current && g_current->m_windows.erase(name) > 0;
}

void CSkin::HideChildren(const wxString& window, const wxString& element)
{
    // This changes the description, so it affects windows cloned from it later, not those already
    // created.
    CWindow* description = FindWindow(window);
    CWindow* parent = description ? description->FindChild(element) : nullptr;
    if (!parent)
        return;
    for (CWindow* child = parent->GetFirstChild(); child; child = child->GetNext())
        child->Show(false);
}

void CSkin::LoadTexts()
{
    if (!g_current)
        return;
    for (auto& [name, description] : g_current->m_windows)
        description->LoadTexts();
}

void CSkin::RestrictCommand(bool restrict, long id)
{
    if (!g_current)
        return;
    for (auto& [name, description] : g_current->m_windows)
        description->RestrictCommand(restrict, id);
}

bool CSkin::AddCommand(const wxString& name, int id, int64_t keyCode, int64_t modifiers)
{
    if (!g_current || g_current->m_commands.count(name))
        return false;
    g_current->m_commands.emplace(name, CSkinCommand{id, name, keyCode, modifiers});
    return true;
}

const CSkinCommand* CSkin::FindCommand(const wxString& name)
{
    if (!g_current)
        return nullptr;
    auto found = g_current->m_commands.find(name);
    return found == g_current->m_commands.end() ? nullptr : &found->second;
}

bool CSkin::AssignCommandId(CWindow* element, const wxString& event)
{
    // No event name counts as success and leaves the element's id as it was; false is kept for an
    // unknown command or a null element.
    if (event.empty())
        return true;
    const CSkinCommand* command = FindCommand(event);
    if (!command || !element)
        return false;
    element->SetId(command->id);
    return true;
}

bool CSkin::GetAccelerator(const CWindow* element, wxAcceleratorEntry& entry)
{
    // A restricted element gets no key, which is how SetAccelerators drops its command from the
    // table.
    if (!element || (element->GetFlags() & kElementRestricted))
        return false;
    // The command is found by the element's own name, whereas AssignCommandId looks it up by the
    // event name it is given.
    const CSkinCommand* command = FindCommand(element->GetName());
    if (!command || command->keyCode == 0)
        return false;
    entry.Set(static_cast<int>(command->modifiers), static_cast<int>(command->keyCode), command->id);
    return true;
}

void CSkin::CollectAccelerators(const CWindow* element, std::vector<wxAcceleratorEntry>& entries)
{
    if (!element)
        return;
    wxAcceleratorEntry entry;
    if (GetAccelerator(element, entry))
        entries.push_back(entry);
    // Children are visited even when the element itself has no key or is restricted.
    for (CWindow* child = element->GetFirstChild(); child; child = child->GetNext())
        CollectAccelerators(child, entries);
}

bool CSkin::SetAccelerators(const CWindow* root, wxWindow* host)
{
    std::vector<wxAcceleratorEntry> entries;
    CollectAccelerators(root, entries);
    // Without a host nothing is installed, and the result just tells whether the tree has any
    // accelerators.
    if (!host)
        return !entries.empty();
    // An empty table when nothing is left: keeping the previous one would
    // leave a restricted command reachable through its key.
    host->SetAcceleratorTable(entries.empty() ? wxAcceleratorTable()
                                              : wxAcceleratorTable(static_cast<int>(entries.size()), entries.data()));
    return !entries.empty();
}

wxString CSkin::GetAcceleratorText(const wxString& name)
{
    const CSkinCommand* command = FindCommand(name);
    if (!command || command->keyCode == 0)
        return wxString();
    // Modifiers appear in a fixed order whatever the command: Ctrl and Shift with key code 344
    // give "Ctrl+Shift+F5", as GetKeyName computes 344 - 340 + 1.
    wxString text;
    if (command->modifiers & kSkinAlt)
        text += "Alt+";
    if (command->modifiers & kSkinCtrl)
        text += "Ctrl+";
    if (command->modifiers & kSkinShift)
        text += "Shift+";
    return text + GetKeyName(static_cast<long>(command->keyCode));
}

wxString CSkin::GetKeyName(long keyCode)
{
    // These codes equal their characters, so 65 gives "A". Lower-case letter codes are not in the
    // ranges and end in the default case.
    if ((keyCode >= '0' && keyCode <= '9') || (keyCode >= 'A' && keyCode <= 'Z'))
        return wxString(static_cast<wxChar>(keyCode));
    if (keyCode >= WXK_F1 && keyCode <= WXK_F12)
        return wxString::Format("F%ld", keyCode - WXK_F1 + 1);
    switch (keyCode) {
    case WXK_DELETE:
        return "Delete";
    case WXK_END:
        return "End";
    case WXK_HOME:
        return "Home";
    case WXK_INSERT:
        return "Insert";
    case WXK_PAGEUP:
        return "PageUp";
    default:
        // Keypad keys among them: menus show no name for those.
        return wxString();
    }
}

wxString CSkin::MapFileName(const wxString& name)
{
    if (!g_current || name.empty())
        return wxString();
    auto found = g_current->m_fileNames.find(name);
    // Returns the entry as stored, not as the caller spelled it; an unknown name gives an empty
    // text, which CreateElement takes as a reason to skip the import.
    return found == g_current->m_fileNames.end() ? wxString() : *found;
}

std::unique_ptr<wxInputStream> CSkin::OpenCurrentFile(const wxString& name)
{
    return g_current ? g_current->OpenFile(name) : nullptr;
}

bool CSkin::LoadImage(const wxString& name, wxImage& image)
{
    std::unique_ptr<wxInputStream> stream = OpenCurrentFile(name);
    if (!stream)
        return false;
    // Decoding reports failures through the toolkit's log; a missing picture is no message box.
    wxLogNull quiet;
    // The format is detected from the data, not the file name, so an image handler for it must be
    // registered with the toolkit.
    return image.LoadFile(*stream, wxBITMAP_TYPE_ANY) && image.IsOk();
}
