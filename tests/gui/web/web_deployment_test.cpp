// The deployment values reach the contact model: the service domain names the resource-lists entries.
#include <gtest/gtest.h>

#include "foundation/person.h"
#include "foundation/utf8.h"
#include "web/web_deployment.h"

namespace {

// Writes one contact into an empty element and reads its address back. The ident becomes eight
// upper-case hex digits, 0x2A giving "0000002A".
std::string EntryUri()
{
    CPerson person;
    person.ident = 0x2A;
    wxXmlNode entry(wxXML_ELEMENT_NODE, "entry");
    CPropertyNode bag(&entry);
    person.ExchangeXcapEntry(bag, true);
    return ToUtf8(entry.GetAttribute("uri"));
}

TEST(WebDeployment, TheServiceDomainNamesTheContactListEntries)
{
    CWebDeployment deployment;
    EXPECT_EQ(deployment.serviceDomain, kDefaultServiceDomain);
    deployment.serviceDomain = "service.example.org";
    CWebDeployment::Set(deployment);
    EXPECT_EQ(EntryUri(), "0000002A@service.example.org");
    // Puts the defaults back for later tests, as the deployment is shared, and checks that the
    // address follows each change.
    CWebDeployment::Set(CWebDeployment());
    EXPECT_EQ(EntryUri(), std::string("0000002A@") + kDefaultServiceDomain);
}

}  // namespace
