// Watcher-information documents: namespace prefixes, the required and
// optional attributes, the coded values and what a failure says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/parse_exception.h"
#include "presence/watcherinfo_contents.h"

namespace {

// A document opened by `root` whose one watcher list, for alice, holds `watcher`.
std::string Document(const std::string& root, const std::string& watcher)
{
    // The closing tags have no prefix, so `root` must open a plain watcherinfo element. The cases
    // with prefixes write out their whole text instead.
    return "<?xml version=\"1.0\"?>\n" + root +
           "<watcher-list resource=\"sip:alice@example.com\" package=\"presence\">" + watcher +
           "</watcher-list></watcherinfo>";
}

// Documents opened with this read as version 3 and state 0, the numbers expected by the good cases
// that use it.
const char* const kRoot =
    "<watcherinfo xmlns=\"urn:ietf:params:xml:ns:watcherinfo\" version=\"3\" state=\"full\">";

// `error` is the start of the expected message. When it is set, version and state are not compared
// and stand as 0.
struct Case {
    const char* name;
    std::string text;
    const char* error;  // null: the document reads
    int version;
    int state;
};

TEST(WatcherinfoContentsTest, DocumentsReadOrFailWithTheirText)
{
    // Some cases mark a limit. Once a prefix is bound to the namespace, the attributes need it
    // too, so a plain version counts as missing. With no declaration at all, plain names are
    // accepted. State words match in any case. 2147483648 is one above the largest 32-bit int and
    // fails, while -2 is read as it stands. Elements the reader does not know are skipped, inside
    // a list as well as beside it.
    const std::vector<Case> cases = {
        {"default namespace", Document(kRoot, "<watcher id=\"w1\" status=\"pending\" event=\"subscribe\"/>"),
         nullptr, 3, 0},
        {"prefix on every name",
         "<wi:watcherinfo xmlns:wi=\"urn:ietf:params:xml:ns:watcherinfo\" wi:version=\"4\" wi:state=\"partial\">"
         "<wi:watcher-list wi:resource=\"sip:alice@example.com\" wi:package=\"presence\">"
         "<wi:watcher wi:id=\"w1\" wi:status=\"active\" wi:event=\"approved\">sip:bob@example.com</wi:watcher>"
         "</wi:watcher-list></wi:watcherinfo>",
         nullptr, 4, 1},
        {"prefix bound, attributes without it",
         "<wi:watcherinfo xmlns:wi=\"urn:ietf:params:xml:ns:watcherinfo\" version=\"4\" state=\"full\">"
         "</wi:watcherinfo>",
         "No version attribute", 0, 0},
        {"no namespace declaration", "<watcherinfo version=\"0\" state=\"full\"></watcherinfo>", nullptr, 0, 0},
        {"state in capitals", "<watcherinfo version=\"1\" state=\"FULL\"/>", nullptr, 1, 0},
        {"partial in mixed case", "<watcherinfo version=\"1\" state=\"Partial\"/>", nullptr, 1, 1},
        {"unknown state word", "<watcherinfo version=\"1\" state=\"complete\"/>", "Unknown state attribute", 0, 0},
        {"no state", "<watcherinfo version=\"1\"/>", "No state attribute", 0, 0},
        {"other root", "<presence version=\"1\" state=\"full\"/>", "No watcherinfo tag", 0, 0},
        {"root named with another prefix",
         "<x:watcherinfo xmlns:wi=\"urn:ietf:params:xml:ns:watcherinfo\" wi:version=\"1\" wi:state=\"full\"/>",
         "No watcherinfo tag", 0, 0},
        {"watcher without id", Document(kRoot, "<watcher status=\"pending\" event=\"subscribe\"/>"),
         "Missing required watcher::id attribute", 0, 0},
        {"watcher without status", Document(kRoot, "<watcher id=\"w\" event=\"subscribe\"/>"),
         "Missing required watcher::status attribute", 0, 0},
        {"watcher without event", Document(kRoot, "<watcher id=\"w\" status=\"pending\"/>"),
         "Missing required watcher::event attribute", 0, 0},
        {"event outside the table", Document(kRoot, "<watcher id=\"w\" status=\"pending\" event=\"expired\"/>"),
         "Invalid watcher::event attribute", 0, 0},
        {"status outside the table", Document(kRoot, "<watcher id=\"w\" status=\"gone\" event=\"timeout\"/>"),
         "Invalid watcher::status attribute", 0, 0},
        {"list without resource",
         std::string(kRoot) + "<watcher-list package=\"presence\"/></watcherinfo>",
         "Missing required resource attribute", 0, 0},
        {"list without package",
         std::string(kRoot) + "<watcher-list resource=\"sip:alice@example.com\"/></watcherinfo>",
         "Missing required package attribute", 0, 0},
        {"resource that is no URI",
         std::string(kRoot) + "<watcher-list resource=\"alice at home\" package=\"presence\"/></watcherinfo>",
         "Invalid uri in resource attribute", 0, 0},
        {"watcher text that is no URI",
         Document(kRoot, "<watcher id=\"w\" status=\"pending\" event=\"subscribe\">bob at home</watcher>"),
         "Invalid uri in watcher", 0, 0},
        {"version that is no number", "<watcherinfo version=\"three\" state=\"full\"/>",
         "Invalid version attribute", 0, 0},
        {"version beyond int", "<watcherinfo version=\"2147483648\" state=\"full\"/>",
         "Invalid version attribute", 0, 0},
        {"negative version", "<watcherinfo version=\"-2\" state=\"full\"/>", nullptr, -2, 0},
        {"expiration that is no number",
         Document(kRoot, "<watcher id=\"w\" status=\"pending\" event=\"subscribe\" expiration=\"soon\"/>"),
         "Invalid watcher::expiration attribute", 0, 0},
        {"not XML", "<watcherinfo version=\"1\" state=\"full\">", "Invalid XML", 0, 0},
        {"empty text", "", "Invalid XML", 0, 0},
        {"unsupported and unrecognized tags are skipped",
         std::string(kRoot) + "<note>x</note><watcher-list resource=\"sip:alice@example.com\" package=\"presence\">"
                              "<comment/><watcher id=\"w\" status=\"waiting\" event=\"timeout\"/></watcher-list>"
                              "</watcherinfo>",
         nullptr, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Construction does not throw, even for text that is not XML; the failure comes with the
        // first access.
        WatcherinfoContents body(c.text);
        if (c.error) {
            try {
                // Asking for the version is enough to bring out an error in a watcher deep in the
                // document, so the whole text is read at the first access and a bad entry fails
                // all of it.
                body.GetVersion();
                ADD_FAILURE() << "read without failure";
            } catch (const ParseException& e) {
                // rfind with position 0 can match only at the start, so this tests for a prefix.
                // The message may go on with more detail after the expected words.
                EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
            }
            // Every later access fails the same way.
            EXPECT_THROW(body.GetWatcherLists(), ParseException);
            EXPECT_THROW(body.GetState(), ParseException);
            continue;
        }
        EXPECT_EQ(body.GetVersion(), c.version);
        EXPECT_EQ(body.GetState(), c.state);
    }
}

TEST(WatcherinfoContentsTest, WatchersKeepTheirFieldsInDocumentOrder)
{
    // The first watcher has the optional attributes, line breaks around its address and an
    // xml:lang the reader has no field for. The second has just the required attributes, and the
    // second list holds no watcher.
    WatcherinfoContents body(
        std::string(kRoot) +
        "<watcher-list resource=\"sip:alice@example.com;transport=tcp\" package=\"presence\">"
        "<watcher id=\"w1\" status=\"pending\" event=\"subscribe\" display-name=\"Bob\" expiration=\"600\" "
        "duration-subscribed=\"12\" xml:lang=\"en\">\n  sip:bob@example.com\n</watcher>"
        "<watcher id=\"w2\" status=\"Terminated\" event=\"NORESOURCE\"/>"
        "</watcher-list><watcher-list resource=\"sip:carol@example.com\" package=\"Presence\"/>"
        "</watcherinfo>");
    // The lists belong to `body`; the references taken here and below are good only while it
    // lives.
    const std::vector<WatcherinfoContents::WatcherList>& lists = body.GetWatcherLists();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].resource.ToString(), "sip:alice@example.com;transport=tcp");
    EXPECT_EQ(lists[0].package, "presence");
    ASSERT_EQ(lists[0].watchers.size(), 2u);
    const WatcherinfoContents::Watcher& bob = lists[0].watchers[0];
    // The spaces and line breaks around the address in the element's text are not part of the URI.
    EXPECT_EQ(bob.uri.ToString(), "sip:bob@example.com");
    EXPECT_EQ(bob.displayName, "Bob");
    EXPECT_EQ(bob.status, WatcherinfoContents::Pending);
    EXPECT_EQ(bob.event, WatcherinfoContents::Subscribe);
    EXPECT_EQ(bob.expiration, 600u);
    EXPECT_EQ(bob.duration, 12u);
    EXPECT_EQ(bob.id, "w1");
    // What is left out reads as an empty URI and as 0, so an absent expiration cannot be told from
    // one written as "0". Status and event match in any case, here "Terminated" and "NORESOURCE".
    const WatcherinfoContents::Watcher& gone = lists[0].watchers[1];
    EXPECT_TRUE(gone.uri.Empty());
    EXPECT_EQ(gone.status, WatcherinfoContents::Terminated);
    EXPECT_EQ(gone.event, WatcherinfoContents::Noresource);
    EXPECT_EQ(gone.expiration, 0u);
    EXPECT_EQ(gone.duration, 0u);
    // Unlike the coded values, the package keeps its spelling: "Presence" is not turned into lower
    // case.
    EXPECT_EQ(lists[1].package, "Presence");
    EXPECT_TRUE(lists[1].watchers.empty());
    // Encoding does not give back the text that was read, even after a good parse.
    EXPECT_EQ(body.Encode(), "");
}

TEST(WatcherinfoContentsTest, EveryCodedValueReadsToItsNumber)
{
    // A word's position is the number it must read to, for example "waiting" to 2 and "giveup" to
    // 6. The order here must follow the enumerators.
    const char* const statuses[] = {"pending", "active", "waiting", "terminated"};
    const char* const events[] = {"subscribe", "approved", "deactivated", "probation",
                                  "rejected",  "timeout",  "giveup",      "noresource"};
    // All 32 pairs of 4 statuses and 8 events must be accepted, since the reader does not judge
    // whether an event suits its status.
    for (int status = 0; status < 4; ++status) {
        for (int event = 0; event < 8; ++event) {
            SCOPED_TRACE(std::string(statuses[status]) + " " + events[event]);
            WatcherinfoContents body(Document(kRoot, std::string("<watcher id=\"w\" status=\"") + statuses[status] +
                                                         "\" event=\"" + events[event] + "\"/>"));
            // at() throws when a list or watcher is absent, so the test fails there and does not
            // read past the end.
            const auto& watcher = body.GetWatcherLists().at(0).watchers.at(0);
            EXPECT_EQ(watcher.status, status);
            EXPECT_EQ(watcher.event, event);
        }
    }
}

TEST(WatcherinfoContentsTest, AnEmptyBodyIsVersionZeroAndFull)
{
    // A body built without text differs from one built with empty text: this one reads as an empty
    // full document, while the "empty text" case above fails with "Invalid XML".
    WatcherinfoContents body;
    EXPECT_EQ(body.GetVersion(), 0);
    EXPECT_EQ(body.GetState(), WatcherinfoContents::Full);
    EXPECT_TRUE(body.GetWatcherLists().empty());
    EXPECT_EQ(WatcherinfoContents::StaticType(), "application/watcherinfo+xml");
}

}  // namespace
