// A settings object that moves its keys between its members and one XML element.
#pragma once

#include <wx/stream.h>
#include <wx/string.h>

#include "foundation/property_bag.h"
#include "foundation/xml_document.h"

// Belongs to the GUI thread (account-service documents: to the worker that parses them); not locked.
class CPersistent {
public:
    CPersistent() = default;
    virtual ~CPersistent() = default;

    // The one operation a settings class writes: every key, both directions.
    // The base: saving does nothing, loading sets the changed flag.
    virtual void Exchange(CPropertyBag& bag, bool save);
    virtual void Load(CPropertyBag& parent, const wxString& name) { ExchangeChild(parent, name, false); }
    virtual void Save(CPropertyBag& parent, const wxString& name) { ExchangeChild(parent, name, true); }
    // The child element `name` (found ignoring case; appended when saving and missing).
    virtual void ExchangeChild(CPropertyBag& parent, const wxString& name, bool save);
    // The document's root when it is named exactly `rootName`; false otherwise.
    virtual bool ExchangeRoot(CxmlDocument& document, const wxString& rootName, bool save);
    // A whole file. A file that does not parse is kept aside (renamed, logged)
    // and treated as missing; a save replaces the file in one step. With
    // `startEmpty` a save writes only this object's keys, not the file's other content.
    virtual void ExchangeFile(const wxString& path, const wxString& rootName, bool save, bool startEmpty = false);
    // A document from a stream (a file inside the skin pack); load only.
    virtual bool LoadStream(wxInputStream& stream, const wxString& rootName);

    // Loads `name` (the per-user copy once saved, else the data-file search)
    // and saves it to the per-user folder.
    void LoadDataFile(const wxString& name, const wxString& rootName);
    void SaveDataFile(const wxString& name, const wxString& rootName, bool startEmpty = false);

    // Loads `section` from `element` and makes it transient: a section taken
    // from a received document is used but never written back nor reloaded.
    static void LoadSection(CPersistent& section, wxXmlNode* element);

    bool IsTransient() const { return m_transient; }
    void SetTransient(bool transient) { m_transient = transient; }
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }

private:
    bool m_transient = false;
    bool m_changed = true;
};
