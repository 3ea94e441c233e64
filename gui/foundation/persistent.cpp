// A settings object that moves its keys between its members and one XML element.
#include "foundation/persistent.h"

#include <unistd.h>

#include <wx/datetime.h>

#include "foundation/atomic_file.h"
#include "foundation/debug_log.h"
#include "foundation/folders.h"
#include "foundation/utf8.h"

namespace {

// A settings file that does not parse is never silently replaced by defaults:
// it moves aside under a dated name for the user (or support) to look at.
void KeepUnreadableFile(const wxString& path)
{
    wxString aside = path + wxDateTime::Now().Format(".unreadable-%Y%m%d-%H%M%S");
    if (::rename(ToUtf8(path).c_str(), ToUtf8(aside).c_str()) == 0)
        Log("Settings file " + path + " could not be read; it was kept as " + aside + ".", kLogAlways);
    else
        Log("Settings file " + path + " could not be read and could not be kept aside.", kLogAlways);
}

}  // namespace

void CPersistent::Exchange(CPropertyBag& /*bag*/, bool save)
{
    if (!save)
        m_changed = true;
}

void CPersistent::ExchangeChild(CPropertyBag& parent, const wxString& name, bool save)
{
    if (m_transient)
        return;
    wxXmlNode* child = CPropertyBag::FindChild(parent.GetElement(), name);
    if (child && save) {
        // Emptied and refilled in place: its attributes and its place among its siblings stay.
        while (wxXmlNode* node = child->GetChildren()) {
            child->RemoveChild(node);
            delete node;
        }
    }
    if (child) {
        CPropertyNode bag(child);
        Exchange(bag, save);
        return;
    }
    CPropertyNode bag(parent.GetElement(), name, save);
    Exchange(bag, save);
}

bool CPersistent::ExchangeRoot(CxmlDocument& document, const wxString& rootName, bool save)
{
    wxXmlNode* root = document.GetRoot();
    if (!root || root->GetName() != rootName || m_transient)
        return false;
    CPropertyNode bag(root);
    Exchange(bag, save);
    return true;
}

void CPersistent::ExchangeFile(const wxString& path, const wxString& rootName, bool save, bool startEmpty)
{
    CxmlDocument document;
    std::string bytes;
    if (!(save && startEmpty) && ReadWholeFile(ToUtf8(path), bytes)) {
        if (!document.LoadBytes(bytes.data(), bytes.size()) || !document.GetRoot()) {
            document = CxmlDocument();
            KeepUnreadableFile(path);
        }
    }
    if (!document.GetRoot())
        document.SetRoot(new wxXmlNode(wxXML_ELEMENT_NODE, rootName));
    ExchangeRoot(document, rootName, save);
    if (save) {
        document.SetFileEncoding("UTF-8");
        document.Save(path, 1);
    }
}

bool CPersistent::LoadStream(wxInputStream& stream, const wxString& rootName)
{
    CxmlDocument document;
    if (!document.Load(stream, "UTF-8", wxXMLDOC_NONE))
        return false;
    ExchangeRoot(document, rootName, false);
    return true;
}

void CPersistent::LoadSection(CPersistent& section, wxXmlNode* element)
{
    CPropertyNode bag(element);
    section.Exchange(bag, false);
    section.SetTransient(true);
}

void CPersistent::LoadDataFile(const wxString& name, const wxString& rootName)
{
    ExchangeFile(FindFileToLoad(name), rootName, false);
}

void CPersistent::SaveDataFile(const wxString& name, const wxString& rootName, bool startEmpty)
{
    wxString target = GetUserDataFile(name);
    // A first save keeps what the file it was loaded from held beyond our keys.
    wxString found = FindDataFile(name);
    if (!startEmpty && found != target) {
        std::string bytes;
        if (::access(ToUtf8(target).c_str(), F_OK) != 0 && ReadWholeFile(ToUtf8(found), bytes)) {
            CxmlDocument document;
            if (document.LoadBytes(bytes.data(), bytes.size()) && document.GetRoot()) {
                ExchangeRoot(document, rootName, true);
                document.SetFileEncoding("UTF-8");
                document.Save(target, 1);
                return;
            }
        }
    }
    ExchangeFile(target, rootName, true, startEmpty);
}
