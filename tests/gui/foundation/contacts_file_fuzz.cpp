// Any bytes as Contacts.xml and as a resource-lists entry from a contact-list server: read into
// contacts and persons and written back without harm.
#include <cstdint>

#include <wx/mstream.h>

#include "foundation/contacts.h"
#include "settings_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FillEngineTableOnce();
    CxmlDocument document;
    if (!document.LoadBytes(data, size) || !document.GetRoot())
        return 0;
    CContacts contacts;
    contacts.ExchangeRoot(document, CContacts::kRootName, false);
    CPropertyNode entry(document.GetRoot());
    CPerson person;
    person.ExchangeXcapEntry(entry, false);
    contacts.Sort();
    contacts.SortByStatus();

    CxmlDocument out;
    CPropertyNode root(out, CContacts::kRootName);
    contacts.Exchange(root, true);
    CPropertyNode written(root.GetElement(), "entry", true);
    person.ExchangeXcapEntry(written, true);
    wxMemoryOutputStream stream;
    out.Save(stream);
    return 0;
}
