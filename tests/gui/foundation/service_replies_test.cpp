// Records read from the account service's replies and the skin pack: invitations, countries, branding.
#include <gtest/gtest.h>

#include <wx/mstream.h>

#include "engine_table_double.h"
#include "foundation/branding.h"
#include "foundation/countries.h"
#include "foundation/invites.h"
#include "foundation/utf8.h"
#include "settings_fixture.h"

namespace {

class ServiceReplies : public SettingsTest {};

bool LoadFrom(CPersistent& object, const std::string& text, const char* root)
{
    wxMemoryInputStream stream(text.data(), text.size());
    return object.LoadStream(stream, root);
}

std::string Written(CPersistent& object, const char* root)
{
    CxmlDocument document;
    CPropertyNode bag(document, root);
    object.Exchange(bag, true);
    wxMemoryOutputStream out;
    document.Save(out, wxXML_NO_INDENTATION);
    std::string text(out.GetLength(), '\0');
    out.CopyTo(text.data(), text.size());
    return text.substr(text.find('<', 1));
}

TEST_F(ServiceReplies, InvitationsReadTheStatusButNeverWriteIt)
{
    CInvites invites;
    ASSERT_TRUE(LoadFrom(invites,
                         "<contacts><contact><contact_name>Ann</contact_name><contact_email>ann@x</contact_email>"
                         "<contact_kavrin>0</contact_kavrin><status>success</status></contact>"
                         "<contact><contact_name>Bob</contact_name><contact_email>bob@x</contact_email>"
                         "<contact_kavrin>1</contact_kavrin><status>success</status></contact>"
                         "<contact><contact_name>Cy</contact_name><contact_email>cy@x</contact_email>"
                         "<status>failed</status></contact></contacts>",
                         "contacts"));
    ASSERT_EQ(invites.GetCount(), 3u);
    EXPECT_EQ(invites.CountSucceeded(), 2u) << "a user of the product still counts as a success";
    EXPECT_TRUE(invites.Item(1)->usesProduct.Get());
    EXPECT_EQ(invites.Item(2)->status.Get(), "failed");

    EXPECT_EQ(Written(invites, "contacts"),
              "<contacts><contact><contact_name>Ann</contact_name><contact_email>ann@x</contact_email>"
              "<contact_kavrin>0</contact_kavrin></contact><contact><contact_name>Bob</contact_name>"
              "<contact_email>bob@x</contact_email><contact_kavrin>1</contact_kavrin></contact>"
              "<contact><contact_name>Cy</contact_name><contact_email>cy@x</contact_email>"
              "<contact_kavrin>0</contact_kavrin></contact></contacts>\n")
        << "no status element, even for records loaded with one";

    struct Row {
        const char* name;
        bool all;
        std::vector<bool> selected;
        std::vector<std::string> invited;
    } rows[] = {
        {"nobody selected", false, {false, false, false}, {}},
        {"the selected ones", false, {false, true, true}, {"Cy"}},
        {"all", true, {false, false, false}, {"Ann", "Cy"}},
    };
    for (const Row& row : rows) {
        for (size_t i = 0; i < invites.GetCount(); ++i)
            invites.Item(i)->selected = row.selected[i];
        CxmlDocument request;
        CPropertyNode contacts(request, "contacts");
        invites.WriteInvitation(contacts, row.all);
        std::vector<std::string> invited;
        for (wxXmlNode* node = contacts.GetElement()->GetChildren(); node; node = node->GetNext()) {
            invited.push_back(ToUtf8(CPropertyBag::FindChild(node, "contact_name")->GetNodeContent()));
            EXPECT_EQ(ToUtf8(CPropertyBag::FindChild(node, "contact_kavrin")->GetNodeContent()), "0") << row.name;
            EXPECT_EQ(CPropertyBag::FindChild(node, "status"), nullptr) << row.name;
        }
        EXPECT_EQ(invited, row.invited) << row.name << ": a user of the product is never invited";
    }
}

TEST_F(ServiceReplies, CountriesComeFromTheReplysCountriesElement)
{
    CCountries countries;
    ASSERT_TRUE(LoadFrom(countries,
                         "<countries><country><id>44</id><iso>GB</iso><name>United Kingdom</name></country>"
                         "<Country><id>1</id></Country><country><iso>FR</iso></country></countries>",
                         "countries"));
    ASSERT_EQ(countries.GetCount(), 2u);
    EXPECT_EQ(countries.Item(0)->id.Get(), 44);
    EXPECT_EQ(countries.Item(0)->name.Get(), "United Kingdom");
    EXPECT_EQ(countries.Item(1)->id.Get(), 0);
    EXPECT_EQ(countries.Item(1)->iso.Get(), "FR");
    CCountries none;
    EXPECT_TRUE(LoadFrom(none, "<reply/>", "countries"));
    EXPECT_EQ(none.GetCount(), 0u);
}

TEST_F(ServiceReplies, BrandingTakesTheProductsValuesForMissingKeys)
{
    CBranding constructed;
    EXPECT_EQ(constructed.version.Get(), "");
    EXPECT_EQ(constructed.library.Get(), "");

    CBranding branding;
    ASSERT_TRUE(LoadFrom(branding, "<branding><product>Acme Phone</product></branding>", CBranding::kRootName));
    EXPECT_EQ(branding.product.Get(), "Acme Phone");
    EXPECT_EQ(branding.version.Get(), "1.00");
    EXPECT_EQ(ToUtf8(branding.library), EngineApi().GetLibraryRevision());
    EXPECT_FALSE(branding.library.Get().empty());
    for (const TSetting<wxString>* value :
         {&branding.company, &branding.contact, &branding.support, &branding.homePage, &branding.copyright})
        EXPECT_FALSE(value->Get().empty());

    CBranding unread;
    EXPECT_FALSE(LoadFrom(unread, "<branding><product>", CBranding::kRootName));
    EXPECT_EQ(unread.product.Get(), "") << "a file that does not parse leaves the construction values";
}

}  // namespace
