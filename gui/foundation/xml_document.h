// The GUI's XML document: every parse and every write of the process runs under one lock.
#pragma once

#include <wx/xml/xml.h>

#include <mutex>

// The one process-wide lock around XML parsing and writing, shared by the GUI
// thread and the worker threads; held only inside a single load or save.
std::mutex& XmlLock();

// Owned by whoever made it; the lock makes parsing and writing safe to run on
// several threads at once (each on its own document).
class CxmlDocument : public wxXmlDocument {
public:
    CxmlDocument() = default;

    // Parse failures are returned, never shown: the toolkit's error log would
    // open a message box, which no settings file should cause.
    bool Load(const wxString& filename, const wxString& encoding = "UTF-8", int flags = wxXMLDOC_NONE) override;
    bool Load(wxInputStream& stream, const wxString& encoding = "UTF-8", int flags = wxXMLDOC_NONE) override;
    // Saving a file replaces it in one step with a private (0600) file.
    bool Save(const wxString& filename, int indentstep = 2) const override;
    bool Save(wxOutputStream& stream, int indentstep = 2) const override;

    // Parses a document from bytes (UTF-8 unless the declaration says otherwise).
    bool LoadBytes(const void* data, size_t size, int flags = wxXMLDOC_NONE);
};
