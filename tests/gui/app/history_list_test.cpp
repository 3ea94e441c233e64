// The call history list: newest first, the filter's two passes, the state panels, and each row's texts,
// pictures and elements by event, direction and kind.
#include "app/history_list.h"
#include "app/page_history.h"
#include "contact_list_fixture.h"
#include "foundation/histories.h"

namespace {

// A fixed "now" for the date forms: 2026-03-14 15:30:00 local time.
const wxDateTime kNow(14, wxDateTime::Mar, 2026, 15, 30, 0);

// Event, direction and kind are plain numbers, so that the tables can also hold values that no
// named constant covers, such as event 9 or kind 7.
struct RecordSpec {
    const char* number;
    const char* name;
    const char* account;
    long event;
    long direction;
    long kind;
    wxDateTime start;
    int seconds;  // from start to end
};

// The record is allocated on the heap and the caller has to take it over: AddFixture hands it to
// the phone's histories, while the row tests hold it in a unique_ptr.
CHistory* MakeRecord(const RecordSpec& spec)
{
    auto* record = new CHistory;
    record->number = spec.number;
    record->name = spec.name;
    record->account = spec.account;
    record->event = spec.event;
    record->direction = spec.direction;
    record->kind = spec.kind;
    record->start = spec.start;
    // The end is derived from the start, so a duration text depends on the seconds alone: 75 gives
    // "00:01:15".
    record->end = spec.start + wxTimeSpan::Seconds(spec.seconds);
    return record;
}

class HistoryListTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        // The day is set for the whole class of rows, not for one of them. With it fixed, "today"
        // and "yesterday" in the tables hold on whatever day the tests run.
        CEntryHistory::SetToday(kNow);
    }
    void TearDown() override
    {
        // An invalid date takes the fixed day back. Left in place, it would carry over into later
        // tests of the same process.
        CEntryHistory::SetToday(wxDateTime());
        PageTest::TearDown();
    }
    // Records A, B and C written in that order: an answered call yesterday,
    // a missed call today, a voice-mail notice today.
    void AddFixture()
    {
        // The list must show these in reverse. The second record has its number as its name, so
        // its caller text is "200" alone and not "200 (200)", and the third is a voice-mail
        // notice, which shows its number only.
        const RecordSpec specs[] = {
            {"100", "Ann", "work", kHistoryAnswered, kHistoryIncoming, kHistoryVoice,
             wxDateTime(13, wxDateTime::Mar, 2026, 9, 5, 0), 75},
            {"200", "200", "home", kHistoryNotAnswered, kHistoryIncoming, kHistoryVoice,
             wxDateTime(14, wxDateTime::Mar, 2026, 8, 1, 2), 0},
            {"*97", "Mailbox", "work", kHistoryVoicemail, kHistoryIncoming, kHistoryVoice,
             wxDateTime(14, wxDateTime::Mar, 2026, 10, 0, 0), 0},
        };
        for (const RecordSpec& spec : specs)
            phone->GetHistories().Add(MakeRecord(spec));
    }
    std::vector<std::string> Callers(CSelect* list)
    {
        // A row fills its texts when it is drawn, so all rows are drawn before any text is read.
        DrawAll(list);
        std::vector<std::string> callers;
        for (size_t i = 0; i < list->GetCount(); ++i)
            callers.push_back(TextOf(list->GetEntry(i), "History.Caller"));
        return callers;
    }
};

}  // namespace

TEST_F(HistoryListTest, NewestFirstFilteredByCallerThenAccount)
{
    CHistoryList list(root.get(), "History.List", "History.Drag");
    // Fill returns the number of rows it made. With no records at all the panel is "NoHistory",
    // with or without a filter; "NotFound" is for records that exist but do not match.
    EXPECT_EQ(list.Fill(phone->GetHistories(), ""), 0u);
    EXPECT_TRUE(PanelShown("NoHistory"));
    EXPECT_EQ(list.Fill(phone->GetHistories(), "x"), 0u);
    EXPECT_TRUE(PanelShown("NoHistory"));

    AddFixture();
    // Matching ignores case and looks at name and number together, so "(100" finds "Ann (100)".
    // "mailbox" finds the voice-mail record by its name, although the row shows only "*97". "wor"
    // is in no caller, so the account "work" decides and gives two rows, still newest first.
    struct Case {
        const char* filter;
        std::vector<std::string> callers;
        const char* panel;
    } cases[] = {
        {"", {"*97", "200", "Ann (100)"}, "Found"},
        {"ANN", {"Ann (100)"}, "Found"},
        {"(100", {"Ann (100)"}, "Found"},
        {"mailbox", {"*97"}, "Found"},
        {"hom", {"200"}, "Found"},  // in no caller text: the account pass
        {"wor", {"*97", "Ann (100)"}, "Found"},
        {"nobody", {}, "NotFound"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list.Fill(phone->GetHistories(), c.filter), c.callers.size()) << c.filter;
        EXPECT_EQ(Callers(list.GetList()), c.callers) << c.filter;
        // All three panels are checked for each filter, so a panel left over from the case before
        // would fail.
        for (const char* panel : {"Found", "NotFound", "NoHistory"})
            EXPECT_EQ(PanelShown(panel), std::string(panel) == c.panel) << c.filter << ": " << panel;
        if (!c.callers.empty()) {
            // GetSelection(false) gives the selected row and GetSelection(true) the activated one,
            // with -1 for none.
            EXPECT_EQ(list.GetSelection(false), 0) << "the newest row is selected";
            EXPECT_EQ(list.GetSelection(true), -1) << "and not activated";
        }
    }
}

TEST_F(HistoryListTest, RowTextsByEventDirectionAndKind)
{
    std::vector<CRecordingVisual*> pictures;
    // Visuals that record their calls are registered under the names of the row pictures, so the
    // test can see which picture a row asks for and where.
    for (const char* visual :
         {"Image.History.Video.Incoming", "Image.History.Video.Outgoing", "Image.History.Fax.Received",
          "Image.History.Fax.Sent", "Image.History.Received.Calls", "Image.History.Dialed.Number",
          "Image.History.Voice.Message"})
        pictures.push_back(CRecordingVisual::Add(visual));
    // The smart date depends on the day: a record from today shows the time with seconds,
    // "08:01:02", and one from an earlier day shows date and minutes, "2026-03-13 09:05".
    const wxDateTime yesterday(13, wxDateTime::Mar, 2026, 9, 5, 0);
    const wxDateTime today(14, wxDateTime::Mar, 2026, 8, 1, 2);
    // Only event 0 shows a duration: 3725 seconds are 1 hour, 2 minutes and 5 seconds, while the
    // last two rows last 9 seconds and show none. The account appears for events 0 to 3. Kind and
    // direction choose the picture, except that event 3 has its own. Event 255 reads "Unknown",
    // event 9 gives no text, and kinds 255 and 7 have no picture.
    struct Case {
        RecordSpec record;
        const char* event;
        const char* caller;
        const char* account;
        const char* duration;
        const char* smartDate;
        const char* picture;
    } cases[] = {
        {{"100", "Ann", "work", 0, 0, 0, yesterday, 75}, "Incoming call", "Ann (100)", "work", "00:01:15",
         "2026-03-13 09:05", "Image.History.Received.Calls"},
        {{"100", "Ann", "work", 0, 1, 1, today, 3725}, "Outgoing call", "Ann (100)", "work", "01:02:05", "08:01:02",
         "Image.History.Video.Outgoing"},
        {{"100", "100", "work", 1, 0, 0, today, 0}, "Missed call", "100", "work", "", "08:01:02",
         "Image.History.Received.Calls"},
        {{"100", "Ann", "work", 1, 1, 0, today, 0}, "Unanswered call", "Ann (100)", "work", "", "08:01:02",
         "Image.History.Dialed.Number"},
        {{"100", "Ann", "work", 2, 0, 2, today, 0}, "Rejected incoming call", "Ann (100)", "work", "", "08:01:02",
         "Image.History.Fax.Received"},
        {{"100", "Ann", "work", 2, 1, 2, today, 0}, "Rejected outgoing call", "Ann (100)", "work", "", "08:01:02",
         "Image.History.Fax.Sent"},
        {{"*97", "Box", "work", 3, 1, 0, today, 0}, "New voicemail messages", "*97", "work", "", "08:01:02",
         "Image.History.Voice.Message"},
        {{"100", "Ann", "work", 4, 0, 1, today, 0}, "Incoming SMS", "Ann (100)", "", "", "08:01:02",
         "Image.History.Video.Incoming"},
        {{"100", "Ann", "work", 4, 1, 0, today, 0}, "Outgoing SMS", "Ann (100)", "", "", "08:01:02",
         "Image.History.Dialed.Number"},
        {{"100", "Ann", "work", 255, 0, 255, today, 9}, "Unknown", "Ann (100)", "", "", "08:01:02", ""},
        {{"100", "Ann", "work", 9, 0, 7, today, 9}, "", "Ann (100)", "", "", "08:01:02", ""},
    };
    for (const Case& c : cases) {
        // The row works on the record it is given, so the record is declared first and is
        // destroyed after the row.
        std::unique_ptr<CHistory> record(MakeRecord(c.record));
        CEntryHistory row(record.get(), "History.Normal", "");
        // The log of calls is shared by all recording visuals and kept between cases, so it is
        // emptied before each draw.
        CRecordingVisual::Calls().clear();
        wxBitmap bitmap(300, 44);
        wxMemoryDC dc(bitmap);
        row.Draw(dc, wxRect(0, 0, 300, 44), wxRect(0, 0, 300, 44));
        const std::string name = c.event;
        EXPECT_EQ(TextOf(&row, "History.Event"), c.event) << name;
        EXPECT_EQ(TextOf(&row, "History.Caller"), c.caller) << name;
        EXPECT_EQ(TextOf(&row, "History.Account"), c.account) << name;
        EXPECT_EQ(TextOf(&row, "History.Duration"), c.duration) << name;
        EXPECT_EQ(TextOf(&row, "History.SmartDate"), c.smartDate) << name;
        EXPECT_EQ(TextOf(&row, "History.DateTime"), ToUtf8(FormatHistoryTime(record->start, true))) << name;
        EXPECT_EQ(TextOf(&row, "History.Phone"), c.record.number) << name;
        if (*c.picture) {
            // This has to be a fatal check, because the lines after it read the first call.
            ASSERT_EQ(CRecordingVisual::Calls().size(), 1u) << name;
            EXPECT_EQ(CRecordingVisual::Calls()[0].visual, c.picture) << name;
            EXPECT_EQ(CRecordingVisual::Calls()[0].rect, wxRect(2, 2, 16, 16)) << name;
        } else {
            EXPECT_TRUE(CRecordingVisual::Calls().empty()) << name;
        }
    }
}

TEST_F(HistoryListTest, AKnownContactNamesTheRowExceptForVoicemailAndNoNumberHidesTheActions)
{
    CContact* ann = AddContact("100", "Ann Lee", "");
    const wxDateTime today(14, wxDateTime::Mar, 2026, 8, 1, 2);
    // "known" says whether the number belongs to a contact and "number" whether there is one. For
    // voicemail (event 3) the row shows the bare number even though the contact is found, so
    // editing is still offered. With an empty number the caller text is the name without brackets.
    struct Case {
        RecordSpec record;
        const char* caller;
        bool known;
        bool number;
    } cases[] = {
        {{"100", "someone", "work", 0, 0, 0, today, 1}, "Ann Lee", true, true},
        {{"100", "Mailbox", "work", 3, 0, 0, today, 0}, "100", true, true},
        {{"300", "Stranger", "work", 0, 0, 0, today, 1}, "Stranger (300)", false, true},
        {{"", "Withheld", "work", 1, 0, 0, today, 0}, "Withheld", false, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CHistory> record(MakeRecord(c.record));
        CEntryHistory row(record.get(), "History.Normal", "");
        wxBitmap bitmap(300, 44);
        wxMemoryDC dc(bitmap);
        row.Draw(dc, wxRect(0, 0, 300, 44), wxRect(0, 0, 300, 44));
        const std::string name = c.record.number;
        EXPECT_EQ(TextOf(&row, "History.Caller"), c.caller) << name;
        // Everything that needs a number to act on, the pictures included, is hidden together when
        // the record has none.
        for (const char* element : {"History.Fax", "History.Chat", "History.Call", "History.Phone",
                                    "History.Avatar.Small", "History.Avatar.Large"})
            EXPECT_EQ(ShownIn(&row, element), c.number) << name << " " << element;
        // Saving and editing exclude each other: a known number can be edited, any other case
        // offers saving, even the one with an empty number.
        EXPECT_EQ(ShownIn(&row, "Active.Save"), !c.known) << name;
        EXPECT_EQ(ShownIn(&row, "Active.Edit"), c.known) << name;
        CWindow* menuSave = row.GetSkin()->FindChild("History.Menu.Save");
        CWindow* menuEdit = row.GetSkin()->FindChild("History.Menu.Edit");
        // The menu entries are disabled where the buttons are hidden, so here the disabled flag is
        // tested and not the visibility.
        EXPECT_EQ((menuSave->GetFlags() & kElementDisabled) == 0, !c.known) << name;
        EXPECT_EQ((menuEdit->GetFlags() & kElementDisabled) == 0, c.known) << name;
    }
    // Saving the number as a contact changes the row at its next draw.
    ann->display = "Ann Stone";
    std::unique_ptr<CHistory> record(MakeRecord({"100", "x", "", 0, 0, 0, today, 1}));
    CEntryHistory row(record.get(), "History.Normal", "");
    wxBitmap bitmap(300, 44);
    wxMemoryDC dc(bitmap);
    row.Draw(dc, wxRect(0, 0, 300, 44), wxRect(0, 0, 300, 44));
    // Neither the record's name "x" nor the earlier "Ann Lee" appears: the name comes from the
    // contact as it is when the row is drawn.
    EXPECT_EQ(TextOf(&row, "History.Caller"), "Ann Stone");
}

TEST_F(HistoryListTest, ThePageListsRecordsCBAWithTheirFixedTextsAndFollowsAFilter)
{
    // The records go in first, because the page is expected to list them as soon as it is made,
    // without a call to Fill.
    AddFixture();
    auto* page = MakePage<CPageHistory>("Dialog.History", &phone->GetHistories());
    CSelect* list = page->GetList().GetList();
    EXPECT_EQ(Callers(list), (std::vector<std::string>{"*97", "200", "Ann (100)"}));
    // The date texts are written out here, while the row test compares the date and time with
    // FormatHistoryTime, so a change in that function's format shows up in this test.
    struct Row {
        const char* event;
        const char* duration;
        const char* smartDate;
        const char* dateTime;
    } rows[] = {
        {"New voicemail messages", "", "10:00:00", "2026-03-14 10:00"},
        {"Missed call", "", "08:01:02", "2026-03-14 08:01"},
        {"Incoming call", "00:01:15", "2026-03-13 09:05", "2026-03-13 09:05"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        CEntry* row = list->GetEntry(i);
        EXPECT_EQ(TextOf(row, "History.Event"), rows[i].event) << i;
        EXPECT_EQ(TextOf(row, "History.Duration"), rows[i].duration) << i;
        EXPECT_EQ(TextOf(row, "History.SmartDate"), rows[i].smartDate) << i;
        EXPECT_EQ(TextOf(row, "History.DateTime"), rows[i].dateTime) << i;
    }
    // The histories keep the order of adding, so item 2 is the voice-mail notice added last, which
    // is row 0 in the list.
    EXPECT_EQ(page->GetSelectedRecord(), phone->GetHistories().Item(2)) << "the newest is selected";
    EXPECT_TRUE(PagePanelShown(page, "Found"));

    page->Fill(phone->GetHistories(), "hom");
    EXPECT_EQ(Callers(list), (std::vector<std::string>{"200"}));
    page->Fill(phone->GetHistories(), "nobody");
    EXPECT_EQ(list->GetCount(), 0u);
    // With no row there is no selection, and callers must expect null.
    EXPECT_EQ(page->GetSelectedRecord(), nullptr);
    EXPECT_TRUE(PagePanelShown(page, "NotFound"));
    // The last filter left the list without rows, so no row refers to a record when the histories
    // are cleared. Filling again then moves the panel from "NotFound" to "NoHistory".
    phone->GetHistories().Clear();
    page->Fill(phone->GetHistories(), "");
    EXPECT_TRUE(PagePanelShown(page, "NoHistory"));
}
