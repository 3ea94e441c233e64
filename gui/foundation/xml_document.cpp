// The GUI's XML document and its lock.
#include "foundation/xml_document.h"

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>

#include <string>

#include "foundation/atomic_file.h"
#include "foundation/debug_log.h"
#include "foundation/utf8.h"
#include "foundation/xml_utf8_writer.h"

namespace {

// Collects a written document in memory with amortised growth (the toolkit's
// memory stream grows by small steps, which is quadratic for large files).
class StringOutputStream : public wxOutputStream {
public:
    std::string bytes;

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override
    {
        bytes.append(static_cast<const char*>(buffer), size);
        return size;
    }
};

}  // namespace

std::mutex& XmlLock()
{
    static std::mutex lock;
    return lock;
}

bool CxmlDocument::Load(const wxString& filename, const wxString& encoding, int flags)
{
    wxLogNull quiet;
    wxFFileInputStream stream(filename, "rb");
    if (!stream.IsOk())
        return false;
    return Load(stream, encoding, flags);
}

bool CxmlDocument::Load(wxInputStream& stream, const wxString& encoding, int flags)
{
    wxLogNull quiet;
    std::lock_guard<std::mutex> lock(XmlLock());
    return wxXmlDocument::Load(stream, encoding, flags);
}

bool CxmlDocument::LoadBytes(const void* data, size_t size, int flags)
{
    wxMemoryInputStream stream(data, size);
    return Load(stream, "UTF-8", flags);
}

bool CxmlDocument::Save(wxOutputStream& stream, int indentstep) const
{
    wxLogNull quiet;
    std::lock_guard<std::mutex> lock(XmlLock());
    if (!IsOk())
        return false;
    if (!XmlUtf8Writer::Covers(*this))
        return wxXmlDocument::Save(stream, indentstep);
    XmlUtf8Writer writer;
    if (!writer.WriteDocument(*this, indentstep))
        return false;
    stream.Write(writer.bytes.data(), writer.bytes.size());
    return stream.LastWrite() == writer.bytes.size();
}


bool CxmlDocument::Save(const wxString& filename, int indentstep) const
{
    StringOutputStream memory;
    if (!Save(memory, indentstep))
        return false;
    std::string error;
    if (!WriteFileAtomically(ToUtf8(filename), memory.bytes, kSettingsFileMode, &error)) {
        Log("Cannot save " + filename + " (" + FromUtf8(error) + "); the previous file is kept.", kLogAlways);
        return false;
    }
    return true;
}
