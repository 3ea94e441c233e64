// Any bytes as a reply of the account service, a provider directory, Branding.xml or Privacy.xml:
// read into their records and written back without harm.
#include <cstdint>

#include <wx/mstream.h>

#include "foundation/accounts_info.h"
#include "foundation/branding.h"
#include "foundation/countries.h"
#include "foundation/invites.h"
#include "foundation/privacy_rules.h"
#include "settings_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FillEngineTableOnce();
    CxmlDocument document;
    if (!document.LoadBytes(data, size) || !document.GetRoot())
        return 0;
    CInvites invites;
    CCountries countries;
    CAccountsInfo templates;
    CBranding branding;
    CPrivacyRules rules;
    CPersistent* records[] = {&invites, &countries, &templates, &branding, &rules};
    CxmlDocument out;
    CPropertyNode root(out, "reply");
    for (CPersistent* record : records) {
        CPropertyNode bag(document.GetRoot());
        record->Exchange(bag, false);
        CPropertyNode written(root.GetElement(), "record", true);
        record->Exchange(written, true);
    }
    invites.WriteInvitation(root, true);
    rules.IsBlocked("sip:a@b");
    wxMemoryOutputStream stream;
    out.Save(stream);
    return 0;
}
