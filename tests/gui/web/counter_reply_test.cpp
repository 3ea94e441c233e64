// The update counter's answer: how it is cut into items, which versions read as versions, and
// which answers are newer than version 1.15 with engine revision 6357.
#include <gtest/gtest.h>

#include "foundation/utf8.h"
#include "web/check_for_updates_thread.h"
#include "web/counter_reply.h"

namespace {

// Feeds the raw text through CCounterReply and returns its items as UTF-8 strings, so they can be
// compared with the literals in the tables and print readably when a check fails.
std::vector<std::string> Items(const char* reply)
{
    std::vector<std::string> items;
    CCounterReply parsed(FromUtf8(reply));
    for (const wxString& item : parsed.Items())
        items.push_back(ToUtf8(item));
    return items;
}

TEST(CounterReply, CutsItemsAtCommasAndLineEnds)
{
    // A comma or line end closes an item instead of standing between two, so "1.16,6357," gives
    // two items and "," gives one empty item. "\r\n" closes once, while "\r\r" closes twice and
    // leaves an empty item between.
    struct Case {
        const char* reply;
        std::vector<std::string> items;
    } cases[] = {
        {"", {}},
        {"1.15", {"1.15"}},
        {"1.16,6357,https://h/r.zip", {"1.16", "6357", "https://h/r.zip"}},
        {"1.16,6357,", {"1.16", "6357"}},
        {"1.16\r\n6357\r\nhttps://h/r.zip\r\n", {"1.16", "6357", "https://h/r.zip"}},
        {"1.16\n6357\rurl", {"1.16", "6357", "url"}},
        {"1.16\r\r6357", {"1.16", "", "6357"}},
        {"1.16,,url", {"1.16", "", "url"}},
        {",", {""}},
        {"\n\r\n", {"", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Items(c.reply), c.items) << "reply: " << c.reply;
}

TEST(CounterReply, VersionsAreDottedNumbersAndRevisionsWholeNumbers)
{
    // Parts compare as numbers from the left, and missing parts count as zero, so 1.15.0 equals
    // 1.15. The revision matters only when the versions are equal: "2,0" is newer although 0 is
    // below 6357. The last row has a part too large for 64 bits, which must still compare as
    // greater.
    struct Case {
        const char* reply;
        bool valid;
        bool newer;
    } cases[] = {
        {"1.15,6357", true, false},
        {"1.15", true, false},  // no revision: not newer
        {"1.16,6357,https://h/r.zip", true, true},
        {"1.2,6357", true, false},     // 1.2 is before 1.15
        {"1.100,6357", true, true},    // 1.100 is after 1.15
        {"1.15.1,6357", true, true},
        {"1.15.0,6357", true, false},
        {"01.015,6357", true, false},
        {"2,0", true, true},
        {"1.15,6358", true, true},  // a newer engine alone
        {"1.15,999", true, false},  // as text 999 would beat 6357
        {"1.15,63570", true, true},
        {"1.15,6357a", true, false},
        {"1.15\r\n6358\r\nhttps://h/r.zip", true, true},
        {"abc", false, false},
        {"", false, false},
        {"1..15", false, false},
        {"1.15.", false, false},
        {".1", false, false},
        {"1.15 ", false, false},
        {"-1", false, false},
        {"1e5", false, false},
        {"99999999999999999999999.1,6357", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        CCounterReply reply(FromUtf8(c.reply));
        EXPECT_EQ(reply.HasValidVersion(), c.valid);
        // The newer column is compared only for valid versions; in the other rows its false is
        // just a filler.
        if (c.valid)
            EXPECT_EQ(reply.IsNewerThan(kProgramVersion, "6357"), c.newer);
    }
    EXPECT_EQ(ToUtf8(CCounterReply("1.15\r\n6358\r\nhttps://h/r.zip").DownloadUrl()), "https://h/r.zip");
}

TEST(UpdateNotice, SilentForSevenDaysAfterCheckNextWeek)
{
    // One fixed now serves both the table and the call, so the row at 6 days, 23 hours and 59
    // minutes cannot drift over the limit while the test runs.
    wxDateTime now = wxDateTime::Now();
    struct Case {
        const char* name;
        wxDateTime since;
        bool silenced;
    } cases[] = {
        {"never ticked", wxDateTime(), false},
        {"3 days ago", now - wxTimeSpan::Days(3), true},
        {"just under 7 days", now - wxTimeSpan::Days(7) + wxTimeSpan::Minutes(1), true},
        {"8 days ago", now - wxTimeSpan::Days(8), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCheckForUpdatesThread::IsNoticeSilenced(c.since, now), c.silenced) << c.name;
}

}  // namespace
