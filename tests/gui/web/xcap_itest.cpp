// The contact list and the privacy rules on kamailio's XCAP server over HTTPS: what the jobs put
// there validates against the RFC schemas, entries are replaced and removed in place, downloads
// merge and write back, and failures (from the fake server) show their boxes.
#include <algorithm>

#include "foundation/service.h"
#include "xcap_fixture.h"

namespace {

// Each test starts a job, waits for it with Completed, and then reads the server's request log,
// the document stored there and the boxes that were shown. The number given to Completed is a
// running total for the whole test, not a count for one step: a plain upload, update or removal
// adds one, while a download adds two because it starts an upload when it ends. A step added in
// the middle of a test therefore shifts the later totals. Fetch reads the document back apart from
// the jobs, so the checks look at what the server holds and not at what was sent.
size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // The search resumes one character after the last match, so overlapping matches count too:
    // "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The document without the line breaks and indentation kamailio writes between elements.
std::string Compact(const std::string& text)
{
    std::string compact;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a line break and the spaces directly after it go; other spaces stay, so attributes
        // keep their separators. For example, "<a>\n  <b x='1'/>" becomes "<a><b x='1'/>".
        if (text[i] == '\n') {
            // This stops on the last space of the run, and the outer loop's own step then moves
            // past it. The bound keeps a text that ends in spaces from being read beyond its end.
            while (i + 1 < text.size() && text[i + 1] == ' ')
                ++i;
            continue;
        }
        compact += text[i];
    }
    return compact;
}

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    // The whole line must be equal, so an expected request has to name the method, the path and
    // the bracketed content type.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The position of `line` in `lines` (their count when absent).
size_t IndexOf(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

}  // namespace

TEST_F(XcapTest, TheWholeListIsStoredAsAValidDocument)
{
    CContacts contacts;
    // The ident becomes the entry's uri as eight upper-case hex digits: 255 is looked for as
    // 000000FF below. The name carries three characters that XML has to escape.
    CContact* ann = AddContact(contacts, 255, "+49 30 1234", "Ann <&> Lee");
    auto* mail = new CService;
    mail->name = "Mail";
    mail->login = "ann@mail.example";
    ann->mails.Add(mail);
    // A contact with an empty display name goes into the same document, so the schema check covers
    // that case as well.
    AddContact(contacts, 4096, "bob@example.org", "");
    std::string location = Location("resource-lists", "index");
    ASSERT_TRUE(StartContactListUpload(contacts, FromUtf8(location), "alice", "pw"));
    ASSERT_TRUE(Completed(1));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(Has(HttpRequests(), "PUT /xcap-root/resource-lists/users/sip:alice@127.0.0.1/index "
                                    "[application/resource-lists+xml]"))
        << kamailio->Log();

    // The pair is kept in two names that std::tie assigns again after the second upload.
    auto [status, stored] = Fetch(location);
    ASSERT_EQ(status, 200) << kamailio->Log();
    // Validate returns the validator's report as text, and the word "validates" in it is the sign
    // of success. The report and the document are printed when it is absent.
    EXPECT_NE(Validate(stored, "resource-lists.xsd").find("validates"), std::string::npos)
        << Validate(stored, "resource-lists.xsd") << stored;
    EXPECT_NE(stored.find("uri=\"000000FF@svc.example\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("<display-name>Ann &lt;&amp;&gt; Lee</display-name>"), std::string::npos) << stored;
    EXPECT_NE(stored.find("<list name=\"Kavrin contact list\">"), std::string::npos) << stored;

    // An empty list replaces it with an empty "list".
    CContacts none;
    // The upload replaces the document as a whole, so no entry has to be removed one by one.
    ASSERT_TRUE(StartContactListUpload(none, FromUtf8(location), "alice", "pw"));
    ASSERT_TRUE(Completed(2));
    std::tie(status, stored) = Fetch(location);
    EXPECT_EQ(Occurrences(stored, "<entry"), 0u) << stored;
    // With no children left, the list element is written in its self-closing form, still with its
    // name.
    EXPECT_NE(stored.find("<list name=\"Kavrin contact list\"/>"), std::string::npos) << stored;
    EXPECT_NE(Validate(stored, "resource-lists.xsd").find("validates"), std::string::npos) << stored;
}

TEST_F(XcapTest, EntriesAreReplacedInPlaceAndRemoved)
{
    CContacts contacts;
    CContact* ann = AddContact(contacts, 255, "100", "Ann");
    CContact* bob = AddContact(contacts, 256, "200", "Bob");
    std::string location = Location("resource-lists", "index");
    ASSERT_TRUE(StartContactListUpload(contacts, FromUtf8(location), "alice", "pw"));
    ASSERT_TRUE(Completed(1));

    // Both rounds address the same entry with a different city. An update that appended instead of
    // replacing would raise the two counts below to 2 and 3.
    for (const char* city : {"Oslo", "Rome"}) {
        ann->city = city;
        ASSERT_TRUE(StartContactUpdate(*ann, FromUtf8(location), "alice", "pw"));
        // The first upload was job 1, so Oslo is job 2 and Rome is job 3; the first letter tells
        // the rounds apart.
        ASSERT_TRUE(Completed(city[0] == 'O' ? 2 : 3));
        auto [status, stored] = Fetch(location);
        EXPECT_EQ(Occurrences(stored, "uri=\"000000FF@svc.example\""), 1u) << stored;
        EXPECT_EQ(Occurrences(stored, "<entry"), 2u) << stored;
        EXPECT_NE(stored.find(std::string("<city>") + city + "</city>"), std::string::npos) << stored;
        EXPECT_NE(Validate(stored, "resource-lists.xsd").find("validates"), std::string::npos) << stored;
    }
    // The message is evaluated only when the check fails, and then at least one box exists, so
    // front() is not called on an empty list.
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front();
    // In an XCAP address "~~" separates the document's path from the path of the node inside it.
    // The node is chosen by its uri attribute, and the square brackets travel percent-encoded.
    const std::string entry = "/xcap-root/resource-lists/users/sip:alice@127.0.0.1/index/"
                              "~~/resource-lists/list/entry%5B@uri='000000FF@svc.example'%5D";
    std::vector<std::string> requests = HttpRequests();
    // There must be exactly two such requests, one for each city; the first upload went to the
    // document's own path and is not counted.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "PUT " + entry + " [application/xcap-el+xml]"), 2)
        << kamailio->Log();

    // Ann's contact is still in the local list here; the removal concerns just the entry on the
    // server.
    ASSERT_TRUE(StartContactRemoval(*ann, FromUtf8(location), "alice", "pw"));
    ASSERT_TRUE(Completed(4));
    // A DELETE has no body, so the log shows <null> where the content type would be.
    EXPECT_TRUE(Has(HttpRequests(), "DELETE " + entry + " [<null>]")) << kamailio->Log();
    auto [status, stored] = Fetch(location);
    EXPECT_EQ(Occurrences(stored, "000000FF"), 0u) << stored;
    // Bob's ident 256 is 00000100 in hex. His entry has to survive the removal of the one beside
    // it.
    EXPECT_EQ(Occurrences(stored, "uri=\"00000100@svc.example\""), 1u) << stored;
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front();
    (void)bob;
}

TEST_F(XcapTest, FailedExchangesShowTheirBoxes)
{
    // This is where the fake server expects a single entry: the node path is added to the list's
    // own address, so it needs a route of its own next to "/fail".
    const std::string entry = "/fail/~~/resource-lists/list/entry%5B@uri='000000FF@svc.example'%5D";
    Main().SetRoutes({{"/fail", 500, "oops"}, {entry, 500, "oops"}});
    const wxString location = FromUtf8(Main().BaseUrl() + "/fail");
    CContacts contacts;
    CContact* ann = AddContact(contacts, 255, "100", "Ann");
    // One row is one job, the window it runs under, and the exact boxes expected from it.
    struct Step {
        const char* name;
        // The start is kept as a function so that the job begins inside the loop, after the row's
        // window has been made.
        std::function<bool()> start;
        bool mainWindow;
        bool skin;
        // An empty list means that the failure must stay silent.
        std::vector<std::string> shown;
    };
    const std::string upload = "error error_upload_contact code=500 text=The network failed.";
    const std::string removal = "error error_remove_contact code=500 text=The network failed.";
    // The rows show that a failed upload or update reports only under a window with a skin, while
    // a failed removal also reports under a window without one. The last row goes to the real
    // server, where a wrong password gives 401 instead of 500. The functions hold references to
    // the locals above, so they may only run within this test.
    const std::vector<Step> steps = {
        {"list, no main window", [&] { return StartContactListUpload(contacts, location, "alice", "pw"); }, false,
         false, {}},
        {"entry, window without skin", [&] { return StartContactUpdate(*ann, location, "alice", "pw"); }, true, false,
         {}},
        {"list, skinned window", [&] { return StartContactListUpload(contacts, location, "alice", "pw"); }, true, true,
         {upload}},
        {"entry, skinned window", [&] { return StartContactUpdate(*ann, location, "alice", "pw"); }, true, true,
         {upload}},
        {"removal, window without skin", [&] { return StartContactRemoval(*ann, location, "alice", "pw"); }, true,
         false, {removal}},
        {"wrong password at kamailio",
         [&] { return StartContactListUpload(contacts, FromUtf8(Location("resource-lists", "x")), "alice", "no"); },
         true, true, {"error error_upload_contact code=401 text=The network failed."}},
    };
    int done = 0;
    for (const Step& step : steps) {
        // The window lives for one round, until the job is complete and its boxes are compared, so
        // no row inherits the window of the row before it.
        std::unique_ptr<RecordingMainWindow> window;
        if (step.mainWindow) {
            window = std::make_unique<RecordingMainWindow>(true);
            if (step.skin)
                window->GiveSkin();
        }
        // Boxes from the previous row would otherwise be compared with this row's list.
        boxes.shown.clear();
        ASSERT_TRUE(step.start()) << step.name;
        // Failed jobs count as completed too, so the total rises by one for each row.
        ASSERT_TRUE(Completed(++done)) << step.name;
        // The lists must be equal, so a surplus box fails the row just as a missing one does.
        EXPECT_EQ(boxes.shown, step.shown) << step.name;
    }
}

TEST_F(XcapTest, ADownloadMergesAndWritesTheMergedListBack)
{
    std::string location = Location("resource-lists", "index");
    // Each of the three server contacts takes another path through the merge: ident 1 is known
    // locally, ident 77 is known only by its phone "200", and ident 78 is unknown.
    CContacts theirs;
    AddContact(theirs, 1, "101", "Their Ann")->city = "Oslo";
    AddContact(theirs, 77, "200", "Their Bob");
    AddContact(theirs, 78, "300", "Carol");
    ASSERT_TRUE(StartContactListUpload(theirs, FromUtf8(location), "alice", "pw"));
    ASSERT_TRUE(Completed(1));

    CContacts mine;
    AddContact(mine, 1, "100", "Ann");
    AddContact(mine, 2, "200", "Bob");
    ASSERT_TRUE(StartContactListDownload(mine, FromUtf8(location), "alice", "pw"));
    // Job 1 was the upload that set up the server's list; the download and its upload are jobs 2
    // and 3.
    ASSERT_TRUE(Completed(3)) << "the download and the upload it starts";
    ASSERT_EQ(mine.GetCount(), 3u);
    // Ann is matched by ident: the phone changes from "100" to the server's "101" and the empty
    // city is filled, but the local display name wins over "Their Ann".
    EXPECT_EQ(ToUtf8(mine.Item(0)->GetPhone()), "101");
    EXPECT_EQ(ToUtf8(mine.Item(0)->GetDisplay()), "Ann");
    EXPECT_EQ(ToUtf8(mine.Item(0)->city.Get()), "Oslo");
    // Bob is matched by phone, and his local ident 2 gives way to the server's 77. Carol matches
    // nothing and is added at the end.
    EXPECT_EQ(mine.Item(1)->ident.Get(), 77);
    EXPECT_EQ(ToUtf8(mine.Item(1)->GetDisplay()), "Bob");
    EXPECT_EQ(ToUtf8(mine.Item(2)->GetDisplay()), "Carol");

    std::vector<std::string> requests = HttpRequests();
    const std::string path = "/xcap-root/resource-lists/users/sip:alice@127.0.0.1/index";
    // The upload that set up the list has the same method and path as the one expected after the
    // download, so the search for the PUT begins at the GET.
    size_t get = IndexOf(requests, "GET " + path + " [<null>]");
    ASSERT_LT(get, requests.size()) << kamailio->Log();
    EXPECT_TRUE(std::find(requests.begin() + static_cast<std::ptrdiff_t>(get), requests.end(),
                          "PUT " + path + " [application/resource-lists+xml]") != requests.end());
    auto [status, stored] = Fetch(location);
    // The local display name has reached the server, which shows that the merged list was written
    // and not the downloaded one.
    EXPECT_NE(stored.find("<display>Ann</display>"), std::string::npos) << stored;
    EXPECT_NE(Validate(stored, "resource-lists.xsd").find("validates"), std::string::npos) << stored;
}

TEST_F(XcapTest, PrivacyRulesGoUpValidAndComeBackMerged)
{
    std::string location = Location("pres-rules", "index");
    CPrivacyRules rules;
    // The flags are blocked and then invisible. An invisible rule goes up as sub-handling "block".
    AddRule(rules, "+1 234", false, true);
    ASSERT_TRUE(UploadPrivacyRules(rules, FromUtf8(location), "alice", "pw"));
    ASSERT_TRUE(Completed(1));
    EXPECT_TRUE(Has(HttpRequests(), "PUT /xcap-root/pres-rules/users/sip:alice@127.0.0.1/index "
                                    "[application/auth-policy+xml]"))
        << kamailio->Log();
    auto [status, stored] = Fetch(location);
    ASSERT_EQ(status, 200);
    EXPECT_NE(Validate(stored, "auth-policy.xsd").find("validates"), std::string::npos)
        << Validate(stored, "auth-policy.xsd") << stored;
    // The space after the name keeps the enclosing <cr:ruleset> element from being counted as a
    // rule.
    EXPECT_EQ(Occurrences(stored, "<cr:rule "), 1u) << stored;
    EXPECT_NE(stored.find("<cr:rule id=\"block\">"), std::string::npos) << stored;
    // The phone "+1 234" turns into a sip address at the server's host, with the plus as %2b and
    // the space as %20.
    EXPECT_NE(stored.find("<cr:one id=\"sip:%2b1%20234@127.0.0.1\"/>"), std::string::npos) << stored;
    EXPECT_NE(stored.find("<pr:sub-handling>block</pr:sub-handling>"), std::string::npos) << stored;

    // Three visible rules (one blocked: that never leaves the machine) in one allow rule.
    CPrivacyRules visible;
    AddRule(visible, "a", false, false);
    AddRule(visible, "b", true, false);
    AddRule(visible, "c", false, false);
    ASSERT_TRUE(UploadPrivacyRules(visible, FromUtf8(location), "alice", "pw"));
    ASSERT_TRUE(Completed(2));
    std::tie(status, stored) = Fetch(location);
    EXPECT_NE(Validate(stored, "auth-policy.xsd").find("validates"), std::string::npos) << stored;
    EXPECT_EQ(Occurrences(stored, "<cr:rule "), 1u) << stored;
    // A text that is not found gives npos, the largest possible position. Rising positions with
    // the last one unequal to npos therefore prove that all three are present and in list order.
    size_t a = stored.find("sip:a@127.0.0.1"), b = stored.find("sip:b@127.0.0.1"), c = stored.find("sip:c@127.0.0.1");
    EXPECT_TRUE(a < b && b < c && c != std::string::npos) << stored;
    EXPECT_NE(stored.find("<pr:sub-handling>allow</pr:sub-handling>"), std::string::npos) << stored;

    // The service's block rule for "+12", and our own allow rule coming back: a round trip keeps the phones.
    std::string served =
        "<?xml version='1.0' encoding='UTF-8'?><cr:ruleset xmlns:pr='urn:ietf:params:xml:ns:pres-rules' "
        "xmlns:cr='urn:ietf:params:xml:ns:common-policy'><cr:rule id='allow'><cr:conditions><cr:identity>"
        "<cr:one id='sip:a@127.0.0.1'/></cr:identity></cr:conditions><cr:actions><pr:sub-handling>allow"
        "</pr:sub-handling></cr:actions></cr:rule><cr:rule id='block'><cr:conditions><cr:identity><cr:one "
        "id='sip:%2B12@sip.svc.example'/></cr:identity></cr:conditions><cr:actions><pr:sub-handling>block"
        "</pr:sub-handling></cr:actions></cr:rule></cr:ruleset>";
    {
        // The stream reads from the string's memory, which has to stay alive until Put returns.
        // The request is made directly and not by a job, so it adds nothing to the total for
        // Completed.
        wxMemoryInputStream body(served.data(), served.size());
        CUpDown client;
        ASSERT_EQ(client.Put(FromUtf8(location), nullptr, &body, "application/auth-policy+xml", "alice@127.0.0.1",
                             "pw", kHttpAuthBasic),
                  200);
    }
    ASSERT_TRUE(StartPrivacyRulesDownload(visible, FromUtf8(location), "alice", "pw"));
    // Two uploads came before, so the download and its upload are jobs 3 and 4.
    ASSERT_TRUE(Completed(4)) << "the download and the upload it always starts";
    // The rule for "a" is matched with the local one and not added again; only "+12" is new, which
    // makes four out of three.
    ASSERT_EQ(visible.GetCount(), 4u);
    EXPECT_EQ(ToUtf8(visible.Item(3)->GetPhone()), "+12");
    EXPECT_TRUE(visible.Item(3)->GetInvisible());
    EXPECT_FALSE(visible.Item(3)->GetBlocked());
    EXPECT_TRUE(visible.Item(1)->GetBlocked()) << "the local blocked flag stays";
    std::tie(status, stored) = Fetch(location);
    // The rule was served with %2B and another host; it goes back with %2b and this server's host,
    // so only the phone survives the trip. Compact is needed because the expected text spans
    // several elements.
    EXPECT_NE(Compact(stored).find(
                  "<cr:rule id=\"block\"><cr:conditions><cr:identity><cr:one id=\"sip:%2b12@127.0.0.1\"/>"),
              std::string::npos)
        << stored;
    EXPECT_NE(Validate(stored, "auth-policy.xsd").find("validates"), std::string::npos) << stored;

    // Nothing stored yet: kamailio answers 404, and the local rules still go up.
    std::string fresh = Location("pres-rules", "fresh");
    ASSERT_TRUE(StartPrivacyRulesDownload(rules, FromUtf8(fresh), "alice", "pw"));
    // The download that finds nothing still counts as completed, so it and its upload bring the
    // total from 4 to 6.
    ASSERT_TRUE(Completed(6));
    EXPECT_EQ(Fetch(fresh).first, 200);
    std::vector<std::string> requests = HttpRequests();
    const std::string path = "/xcap-root/pres-rules/users/sip:alice@127.0.0.1/fresh";
    // A GET missing from the log would get the list's size as its position and fail this
    // comparison.
    EXPECT_LT(IndexOf(requests, "GET " + path + " [<null>]"), IndexOf(requests, "PUT " + path + " [application/auth-policy+xml]"))
        << kamailio->Log();
    // The 404 is not reported to the user as a failure.
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front();
}
