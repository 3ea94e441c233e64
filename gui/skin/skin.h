// The current skin: its visuals, window descriptions, command table and file names.
#pragma once

#include <wx/accel.h>
#include <wx/image.h>
#include <wx/stream.h>
#include <wx/string.h>
#include <wx/xml/xml.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "skin/named.h"
#include "skin/object.h"
#include "skin/skin_command.h"

class CVisual;
class CWindow;
class wxWindow;

// Case-insensitive ordering of file names (both sides lower-cased).
struct FileNameLess {
    bool operator()(const wxString& a, const wxString& b) const;
};

// GUI thread; nothing is locked. Exactly one skin is current at a time: the
// class-level operations below all work on it and do nothing (or report
// absence) while there is none. A skin must outlive every window built from
// it, since their elements paint with its visuals. The loaders of Part packs
// and folders derive from it and supply OpenFile.
class CSkin : public CObject {
public:
    // The new skin becomes the current one; the first skin also plugs the
    // "skin:" file-system handler, the language files and the command
    // restrictions of the settings into the current skin.
    CSkin();
    CSkin(const CSkin&) = delete;
    CSkin& operator=(const CSkin&) = delete;
    // Deletes visuals, descriptions, commands and file names, in this order;
    // no skin is current afterwards.
    ~CSkin() override;

    // A new stream over the whole file `name` of this skin, or null.
    virtual std::unique_ptr<wxInputStream> OpenFile(const wxString& name) = 0;

    static CSkin* GetCurrent();

    // Parses one description document (root "Skin", exact case) into the
    // current skin; false when it does not parse or has another root.
    static bool Load(wxInputStream& stream);
    // Builds every element child of `node`, linked under `parent` (null: at the top level).
    static void LoadElements(wxXmlNode* node, CWindow* parent);
    static void CreateElement(const wxString& tag, CWindow* parent, wxXmlNode* node);

    // Take ownership; a name already present (ignoring case) keeps its first
    // object and the new one is refused (false) and not taken.
    static bool AddVisual(CVisual* visual);
    static bool AddWindow(CWindow* root);
    static CVisual* FindVisual(const wxString& name);
    // The description itself, not a copy.
    static CWindow* FindWindow(const wxString& name);
    // A deep copy of the description, owned by the caller; null when absent.
    static CWindow* CreateWindow(const wxString& name);
    static bool DeleteWindow(const wxString& name);
    // Hides every child of the element `element` in the description `window`
    // (drop-down menus, whose items show only as pop-up menus).
    static void HideChildren(const wxString& window, const wxString& element);
    // The language texts of every description (after a language change).
    static void LoadTexts();
    // Restricts (or releases) the command `id` in every description, so
    // windows built afterwards start that way.
    static void RestrictCommand(bool restrict, long id);

    static bool AddCommand(const wxString& name, int id, int64_t keyCode, int64_t modifiers);
    static const CSkinCommand* FindCommand(const wxString& name);
    // An empty name changes nothing (true); a known one sets the element's id (true); an unknown one false.
    static bool AssignCommandId(CWindow* element, const wxString& event);
    // The accelerator of an element: by its name (not its event), not when it is restricted or has no key.
    static bool GetAccelerator(const CWindow* element, wxAcceleratorEntry& entry);
    // Every accelerator of the subtree, an element before its children.
    static void CollectAccelerators(const CWindow* element, std::vector<wxAcceleratorEntry>& entries);
    // Installs the tree's accelerators on the host; false when the tree has none.
    static bool SetAccelerators(const CWindow* root, wxWindow* host);
    // "Alt+", "Ctrl+", "Shift+" and the key's name; empty without an accelerator.
    static wxString GetAcceleratorText(const wxString& name);
    static wxString GetKeyName(long keyCode);

    // The stored spelling of a file name of the skin, or empty.
    static wxString MapFileName(const wxString& name);
    static std::unique_ptr<wxInputStream> OpenCurrentFile(const wxString& name);
    // Any image type the toolkit has a handler for; false when missing or undecodable.
    static bool LoadImage(const wxString& name, wxImage& image);

protected:
    void ClearFileNames() { m_fileNames.clear(); }
    void AddFileName(const wxString& name) { m_fileNames.insert(name); }

private:
    std::map<wxString, std::unique_ptr<CVisual>, NoCaseLess> m_visuals;
    std::map<wxString, std::unique_ptr<CWindow>, NoCaseLess> m_windows;
    std::map<wxString, CSkinCommand, NoCaseLess> m_commands;
    std::multiset<wxString, FileNameLess> m_fileNames;
    // Import files being read, so a file that imports itself (or a cycle of them) ends.
    std::vector<wxString> m_importing;
};
