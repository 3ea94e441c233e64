// The XCAP documents and URLs the jobs build, and how downloaded documents are merged into the
// local contacts and privacy rules (completion steps played without a network).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "bindings/engine_table.h"
#include "foundation/debug_log.h"
#include "foundation/property_bag.h"
#include "web/download_contact_thread.h"
#include "web/download_privacy_rule_thread.h"
#include "web/remote_contact_thread.h"
#include "web/remove_contact_thread.h"
#include "web/update_contact_thread.h"
#include "web/upload_contacts_thread.h"
#include "web/upload_privacy_rule_thread.h"
#include "web/web_deployment.h"
#include "web_doubles.h"
#include "xcap_test_support.h"

namespace {

constexpr const char* kLocation = "https://XCAP.example.org:8443/xcap-root/resource-lists/users/sip:a@b/index";
constexpr const char* kRulesLocation = "https://xcap.example.org/xcap-root/pres-rules/users/sip:a@b/index";

std::vector<std::string> ElementNames(const wxXmlNode* node)
{
    std::vector<std::string> names;
    for (const wxXmlNode* child = node ? node->GetChildren() : nullptr; child; child = child->GetNext())
        if (child->GetType() == wxXML_ELEMENT_NODE)
            names.push_back(ToUtf8(child->GetName()));
    return names;
}

std::vector<std::string> AttributesOf(const wxXmlNode* node)
{
    std::vector<std::string> attributes;
    for (const wxXmlAttribute* a = node->GetAttributes(); a; a = a->GetNext())
        attributes.push_back(ToUtf8(a->GetName()) + "=" + ToUtf8(a->GetValue()));
    return attributes;
}

class XcapDocuments : public ::testing::Test {
protected:
    void SetUp() override
    {
        EngineApi().version = CM_API_VERSION;
        ASSERT_EQ(FillCallManagerApi(&EngineApi()), 0);
        CWebDeployment deployment;
        deployment.serviceDomain = "svc.example";
        deployment.serviceSipDomain = "sip.svc.example";
        CWebDeployment::Set(deployment);
        SetLogObserver([this](const wxString& text, int level) {
            lines.push_back(std::to_string(level) + " " + ToUtf8(text));
        });
    }
    void TearDown() override
    {
        SetLogObserver(nullptr);
        CWebDeployment::Set(CWebDeployment());
    }

    // The contact-list download's completion with `reply` as a 200 answer.
    void Download(const std::string& reply, uint32_t loadCounter)
    {
        auto* job = new CDownloadContactThread(contacts, loadCounter, kLocation, "ann", "pw");
        job->SetStatus(200);
        job->GetReply().LoadBytes(reply.data(), reply.size());
        EXPECT_FALSE(job->OnComplete());
        delete job;
    }

    CDebugLog log{kLogDetail};
    std::vector<std::string> lines;
    CContacts contacts;
    RecordedLaunches launched;
};

// An entry of ours as a download carries it.
std::string Entry(long ident, const std::string& phone, const std::string& display, const std::string& city)
{
    return "<entry uri='x'><display-name>" + display + "</display-name><kavrin:contact><ident>" +
           std::to_string(ident) + "</ident><phone>" + phone + "</phone><display>" + display +
           "</display><city>" + city + "</city></kavrin:contact></entry>";
}

std::string Lists(const std::string& entries, const std::string& root = "resource-lists",
                  const std::string& list = "list")
{
    return "<?xml version='1.0'?><" + root + " xmlns='urn:ietf:params:xml:ns:resource-lists' xmlns:kavrin='kavrin'><" +
           list + " name='Kavrin contact list'>" + entries + "</" + list + "></" + root + ">";
}

}  // namespace

TEST_F(XcapDocuments, TheWholeListIsOneDocumentOfEntriesInOrder)
{
    CContact* ann = AddContact(contacts, 255, "+49 30 1234", "");
    ann->firstName = "Ann";
    ann->lastName = "Lee";
    AddContact(contacts, 0x1234ABCD, "bob@example.org", "Bobby");

    CUploadContactsThread job(contacts, kLocation, "ann", "pw");
    const CxmlDocument& document = job.GetRequest();
    wxXmlNode* root = document.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(ToUtf8(root->GetName()), "resource-lists");
    EXPECT_EQ(AttributesOf(root),
              (std::vector<std::string>{"xmlns=urn:ietf:params:xml:ns:resource-lists", "xmlns:kavrin=kavrin"}));
    ASSERT_EQ(ElementNames(root), std::vector<std::string>{"list"});
    wxXmlNode* list = root->GetChildren();
    EXPECT_EQ(AttributesOf(list), std::vector<std::string>{"name=Kavrin contact list"});
    ASSERT_EQ(ElementNames(list), (std::vector<std::string>{"entry", "entry"}));

    wxXmlNode* first = list->GetChildren();
    EXPECT_EQ(AttributesOf(first), std::vector<std::string>{"uri=000000FF@svc.example"});
    EXPECT_EQ(ElementNames(first), (std::vector<std::string>{"display-name", "kavrin:contact"}));
    EXPECT_EQ(ToUtf8(CPropertyBag::FindChild(first, "display-name")->GetNodeContent()), "Ann Lee");
    wxXmlNode* keys = CPropertyBag::FindChild(first, "kavrin:contact");
    EXPECT_EQ(ElementNames(keys),
              (std::vector<std::string>{"ident", "phone", "display", "avatar", "first_name", "last_name",
                                        "middle_name", "country", "city", "account", "home_phone", "work_phone",
                                        "cell_phone", "fax_number", "mails", "social_networks",
                                        "instant_messangers"}));
    EXPECT_EQ(ToUtf8(CPropertyBag::FindChild(keys, "ident")->GetNodeContent()), "255");
    EXPECT_EQ(AttributesOf(first->GetNext()), std::vector<std::string>{"uri=1234ABCD@svc.example"});

    // Later edits of the list do not change what is sent.
    ann->phone = "changed";
    EXPECT_EQ(DocumentText(job.GetRequest()).find("changed"), std::string::npos);

    CContacts none;
    CUploadContactsThread empty(none, kLocation, "ann", "pw");
    EXPECT_EQ(DocumentText(empty.GetRequest(), wxXML_NO_INDENTATION),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<resource-lists "
              "xmlns=\"urn:ietf:params:xml:ns:resource-lists\" xmlns:kavrin=\"kavrin\"><list name=\"Kavrin contact "
              "list\"/></resource-lists>\n");
}

TEST_F(XcapDocuments, EntryJobsAddressTheEntryByItsNodeSelectorAndSendItAsAnElement)
{
    CContact* ann = AddContact(contacts, 255, "123", "Ann");
    struct Case {
        const char* location;
        const char* url;
        const char* user;
    };
    const std::string selector = "~~/resource-lists/list/entry%5B@uri='000000FF@svc.example'%5D";
    const Case cases[] = {
        {"https://h.example/xcap-root/resource-lists/users/sip:ann@h.example/index/",
         "https://h.example/xcap-root/resource-lists/users/sip:ann@h.example/index/", "ann@h.example"},
        // No closing "/": one is put between the document and the selector.
        {kLocation, "https://XCAP.example.org:8443/xcap-root/resource-lists/users/sip:a@b/index/", "ann@XCAP.example.org"},
        {"https://u:p@127.0.0.1:99/doc", "https://u:p@127.0.0.1:99/doc/", "ann@127.0.0.1"},
        {"", "/", "ann@"},
    };
    for (const Case& c : cases) {
        CUpdateContactThread update(*ann, c.location, "ann", "pw");
        CRemoveContactThread removal(*ann, c.location, "ann", "pw");
        EXPECT_EQ(ToUtf8(update.GetRequestUrl()), c.url + selector) << c.location;
        EXPECT_EQ(ToUtf8(removal.GetRequestUrl()), c.url + selector) << c.location;
        EXPECT_EQ(ToUtf8(update.GetHttpUser()), c.user) << c.location;
        EXPECT_EQ(ToUtf8(removal.GetHttpUser()), c.user) << c.location;
        EXPECT_EQ(ToUtf8(update.GetLogin()), "") << "entry jobs start no follow-up";
        EXPECT_EQ(ToUtf8(update.GetPassword()), "pw");
    }
    CUploadContactsThread whole(contacts, kLocation, "ann", "pw");
    EXPECT_EQ(ToUtf8(whole.GetRequestUrl()), kLocation);
    EXPECT_EQ(ToUtf8(whole.GetHttpUser()), "ann@XCAP.example.org");
    EXPECT_EQ(ToUtf8(whole.GetLogin()), "ann");

    CUpdateContactThread update(*ann, kLocation, "ann", "pw");
    std::string body = ToUtf8(update.GetBody());
    EXPECT_EQ(body.rfind("\n<entry uri=\"000000FF@svc.example\">\n <display-name>Ann</display-name>\n <kavrin:contact>", 0),
              0u)
        << body;
    EXPECT_EQ(body.find("<?xml"), std::string::npos);
    EXPECT_EQ(body.find("xmlns"), std::string::npos) << "an element declares no namespace";
}

TEST_F(XcapDocuments, DownloadedEntriesMergeByIdentThenPhoneKeepingLocalDisplays)
{
    struct Case {
        const char* name;
        std::string reply;
        // Each contact afterwards: "ident phone display city".
        std::vector<std::string> after;
        size_t uploads;
    };
    auto local = [] { return std::vector<std::string>{"1 100 Mine ", "2 200 Yours ", "3  NoPhone "}; };
    const std::vector<Case> cases = {
        {"same ident, other phone", Lists(Entry(1, "101", "Theirs", "Oslo")),
         {"1 101 Mine Oslo", "2 200 Yours ", "3  NoPhone "}, 1},
        {"unknown ident, known phone", Lists(Entry(77, "200", "Theirs", "Rome")),
         {"1 100 Mine ", "77 200 Yours Rome", "3  NoPhone "}, 1},
        {"both unknown", Lists(Entry(78, "300", "New", "Kyiv")),
         {"1 100 Mine ", "2 200 Yours ", "3  NoPhone ", "78 300 New Kyiv"}, 1},
        {"empty phone matches nobody", Lists(Entry(79, "", "Blank", "Lima")),
         {"1 100 Mine ", "2 200 Yours ", "3  NoPhone ", "79  Blank Lima"}, 1},
        {"list in capitals", Lists(Entry(1, "102", "X", "Bern"), "resource-lists", "LIST"),
         {"1 102 Mine Bern", "2 200 Yours ", "3  NoPhone "}, 1},
        {"root in other case", Lists(Entry(1, "103", "X", "Bern"), "Resource-Lists"), local(), 0},
        {"not XML", "<<<", local(), 0},
        {"no list", "<resource-lists/>", local(), 0},
        {"entries in order, other elements skipped",
         Lists(Entry(80, "400", "A", "") + "<entry-ref ref='x'/>" + Entry(81, "500", "B", "")),
         {"1 100 Mine ", "2 200 Yours ", "3  NoPhone ", "80 400 A ", "81 500 B "}, 1},
        // Later entries find the contacts as the earlier ones left them.
        {"an ident taken over by phone is gone",
         Lists(Entry(77, "200", "Theirs", "Rome") + Entry(2, "201", "Old", "Oslo")),
         {"1 100 Mine ", "77 200 Yours Rome", "3  NoPhone ", "2 201 Old Oslo"}, 1},
        {"an appended entry is found again", Lists(Entry(78, "300", "New", "Kyiv") + Entry(78, "301", "X", "Oslo")),
         {"1 100 Mine ", "2 200 Yours ", "3  NoPhone ", "78 301 New Oslo"}, 1},
        {"the first of two with one phone, then a phone given up",
         Lists(Entry(1, "200", "X", "Bern") + Entry(88, "200", "Y", "Rome") + Entry(89, "100", "Z", "Lima")),
         {"88 200 Mine Rome", "2 200 Yours ", "3  NoPhone ", "89 100 Z Lima"}, 1},
    };
    for (const Case& c : cases) {
        contacts.Clear();
        AddContact(contacts, 1, "100", "Mine");
        AddContact(contacts, 2, "200", "Yours");
        AddContact(contacts, 3, "", "NoPhone");
        launched.launches.clear();
        Download(c.reply, contacts.GetLoadCounter());
        std::vector<std::string> after;
        for (size_t i = 0; i < contacts.GetCount(); ++i) {
            CContact* contact = contacts.Item(i);
            after.push_back(std::to_string(contact->ident.Get()) + " " + ToUtf8(contact->GetPhone()) + " " +
                            ToUtf8(contact->GetDisplay()) + " " + ToUtf8(contact->city.Get()));
        }
        EXPECT_EQ(after, c.after) << c.name;
        ASSERT_EQ(launched.launches.size(), c.uploads) << c.name;
        if (c.uploads)
            EXPECT_EQ(launched.launches[0], std::string("upload ") + kLocation + " ann pw") << c.name;
    }
}

TEST_F(XcapDocuments, ADownloadEndingAfterAReloadOrAFailureChangesNothing)
{
    AddContact(contacts, 1, "100", "Mine");
    uint32_t before = contacts.GetLoadCounter();
    CxmlDocument file;
    CPropertyNode root(file, "contacts");
    contacts.Exchange(root, false);  // a reload from Contacts.xml
    size_t count = contacts.GetCount();
    Download(Lists(Entry(90, "900", "New", "")), before);
    EXPECT_EQ(contacts.GetCount(), count);
    EXPECT_TRUE(launched.launches.empty());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "3 Contact list is changed"), lines.end());

    lines.clear();
    auto* job = new CDownloadContactThread(contacts, contacts.GetLoadCounter(), kLocation, "ann", "pw");
    job->SetStatus(404);
    std::string reply = Lists(Entry(91, "910", "New", ""));
    job->GetReply().LoadBytes(reply.data(), reply.size());
    job->OnComplete();
    delete job;
    EXPECT_EQ(contacts.GetCount(), count);
    EXPECT_TRUE(launched.launches.empty());
    EXPECT_EQ(lines, std::vector<std::string>{"3 Contact list download failed"});
}

TEST_F(XcapDocuments, PrivacyRulesBecomeOneAllowAndOneBlockRule)
{
    struct Case {
        const char* name;
        std::vector<std::tuple<std::string, bool, bool>> rules;  // phone, blocked, invisible
        std::string document;
    };
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cr:ruleset xmlns:pr=\"urn:ietf:params:xml:ns:pres-rules\" "
        "xmlns:cr=\"urn:ietf:params:xml:ns:common-policy\">";
    auto rule = [](const std::string& id, const std::vector<std::string>& ones) {
        std::string text = "<cr:rule id=\"" + id + "\"><cr:conditions><cr:identity>";
        for (const std::string& one : ones)
            text += "<cr:one id=\"" + one + "\"/>";
        return text + "</cr:identity></cr:conditions><cr:actions><pr:sub-handling>" + id +
               "</pr:sub-handling></cr:actions></cr:rule>";
    };
    const std::vector<Case> cases = {
        {"one invisible", {{"+1 234", false, true}},
         head + rule("block", {"sip:%2b1%20234@xcap.example.org"}) + "</cr:ruleset>\n"},
        {"three visible, one blocked", {{"a", false, false}, {"B", true, false}, {"c", false, false}},
         head + rule("allow", {"sip:a@xcap.example.org", "sip:b@xcap.example.org", "sip:c@xcap.example.org"}) +
             "</cr:ruleset>\n"},
        {"both, allow first", {{"x:y", false, true}, {"Joe_1,-./", false, false}},
         head + rule("allow", {"sip:joe_1,-./@xcap.example.org"}) + rule("block", {"sip:x%3ay@xcap.example.org"}) +
             "</cr:ruleset>\n"},
        {"none", {}, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cr:ruleset xmlns:pr=\"urn:ietf:params:xml:ns:pres-rules\" "
                     "xmlns:cr=\"urn:ietf:params:xml:ns:common-policy\"/>\n"},
    };
    for (const Case& c : cases) {
        CPrivacyRules rules;
        for (const auto& [phone, blocked, invisible] : c.rules)
            AddRule(rules, phone, blocked, invisible);
        CUploadPrivacyRuleThread job(rules, kRulesLocation, "ann", "pw");
        EXPECT_EQ(DocumentText(job.GetRequest(), wxXML_NO_INDENTATION), c.document) << c.name;
        EXPECT_EQ(ToUtf8(job.GetHttpUser()), "ann@xcap.example.org");
    }
}

TEST_F(XcapDocuments, DownloadedPrivacyRulesSetInvisibleFlagsAndAnUploadAlwaysFollows)
{
    const std::string head =
        "<cr:ruleset xmlns:pr='urn:ietf:params:xml:ns:pres-rules' xmlns:cr='urn:ietf:params:xml:ns:common-policy'>";
    struct Case {
        const char* name;
        int64_t status;
        std::string reply;
        std::vector<std::string> after;  // "phone invisible" per rule
    };
    const std::vector<Case> cases = {
        {"service block", 200,
         head + "<cr:rule id='block'><cr:conditions><cr:identity><cr:one id='sip:%2B12@sip.svc.example'/>"
                "</cr:identity></cr:conditions></cr:rule></cr:ruleset>",
         {"old 1", "+12 1"}},
        {"our own round trip, host stripped", 200,
         head + "<cr:rule id='allow'><cr:conditions><cr:identity><cr:one id='sip:old@xcap.example.org'/>"
                "<cr:one id='sip:%2b1%20234@xcap.example.org'/></cr:identity></cr:conditions></cr:rule></cr:ruleset>",
         {"old 0", "+1 234 0"}},
        {"other domain kept, no id skipped, Allow ignored", 200,
         head + "<cr:rule id='block'><CR:CONDITIONS><cr:Identity><cr:one id='sip:z@other.example'/><cr:one/>"
                "<cr:many/></cr:Identity></CR:CONDITIONS></cr:rule><cr:rule id='Allow'><cr:conditions><cr:identity>"
                "<cr:one id='sip:old@xcap.example.org'/></cr:identity></cr:conditions></cr:rule></cr:ruleset>",
         {"old 1", "z@other.example 1"}},
        {"later rule wins", 200,
         head + "<cr:rule id='allow'><cr:conditions><cr:identity><cr:one id='sip:OLD@xcap.example.org'/></cr:identity>"
                "</cr:conditions></cr:rule><cr:rule id='block'><cr:conditions><cr:identity><cr:one "
                "id='old'/></cr:identity></cr:conditions></cr:rule></cr:ruleset>",
         {"old 1"}},
        {"404", 404, "", {"old 1"}},
        {"other root", 200, "<ruleset><cr:rule id='allow'/></ruleset>", {"old 1"}},
    };
    for (const Case& c : cases) {
        CPrivacyRules rules;
        AddRule(rules, "old", false, true);
        launched.launches.clear();
        auto* job = new CDownloadPrivacyRuleThread(rules, kRulesLocation, "ann", "pw");
        job->SetStatus(c.status);
        if (!c.reply.empty())
            job->GetReply().LoadBytes(c.reply.data(), c.reply.size());
        EXPECT_FALSE(job->OnComplete());
        delete job;
        std::vector<std::string> after;
        for (size_t i = 0; i < rules.GetCount(); ++i)
            after.push_back(ToUtf8(rules.Item(i)->GetPhone()) + " " + (rules.Item(i)->GetInvisible() ? "1" : "0"));
        EXPECT_EQ(after, c.after) << c.name;
        EXPECT_EQ(launched.launches, std::vector<std::string>{std::string("upload-rules ") + kRulesLocation + " ann pw"})
            << c.name;
    }
}
