// The call history file: reading lines, writing and appending records, rewriting after a deletion,
// and what a crash in the middle of a rewrite leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "foundation/histories.h"
#include "foundation/utf8.h"
#include "settings_fixture.h"

namespace {

// Checks call history as text on disk and as a list in memory: a record is one line of ten fields
// parted by semicolons, starting with the call's time and ending with the reason. Tests feed lines
// through LoadText or LoadSave, whose flag chooses saving over loading, write through
// AppendRecord, LoadSave or RemoveAndSave, and compare fields or raw bytes. Records handed to the
// list stay with it until RemoveAndSave gives one back for the caller to delete. Later tests kill
// a rewrite halfway, compare times around clock changes with the toolkit's own parser and check
// the display texts.
class Histories : public SettingsTest {
protected:
    std::string path() const { return dir.File("History.txt"); }
};

// Takes the parts from the year down, unlike the wxDateTime constructor, which wants day, month,
// year. The casts are needed because its parts are a narrower type than int.
wxDateTime Time(int year, wxDateTime::Month month, int day, int hour, int minute, int second)
{
    using Part = wxDateTime::wxDateTime_t;
    return wxDateTime(static_cast<Part>(day), month, year, static_cast<Part>(hour), static_cast<Part>(minute),
                      static_cast<Part>(second));
}

// Joins the fields for comparison but leaves out the end time, which falls back to the time of
// loading and so can't be part of a fixed text; tests compare it separately.
std::string Fields(const CHistory& record)
{
    return ToUtf8(record.start.Format("%Y-%m-%d %H:%M:%S")) + "|" + std::to_string(record.event) + "|" +
           std::to_string(record.direction) + "|" + std::to_string(record.kind) + "|" + ToUtf8(record.account) + "|" +
           ToUtf8(record.name) + "|" + ToUtf8(record.number) + "|" + std::to_string(record.spare) + "|" +
           ToUtf8(record.reason);
}

TEST_F(Histories, LinesReadFieldByField)
{
    struct Row {
        const char* line;
        // In the event, direction and kind, 255 marks a field that is missing or unusable: 300,
        // "2x" and "1 " with its blank all give it, while -3 is kept. Direction 2 is refused
        // although kind 2 is accepted. An unreadable spare number becomes 0. The reason is the
        // rest of the line, so its semicolons survive.
        const char* fields;  // null: the line is skipped
        const char* end;     // null: the load time
    } rows[] = {
        {"2011-03-04 17:05:09;0;1;2;Work;Ann;555;2011-03-04 17:06:10;7;Busy here",
         "2011-03-04 17:05:09|0|1|2|Work|Ann|555|7|Busy here", "2011-03-04 17:06:10"},
        {"2011-03-04 17:05:09;", "2011-03-04 17:05:09|255|255|255||||0|", nullptr},
        {"2011-03-04 17:05:09;300;2;256;a;b;c;bad time;x;", "2011-03-04 17:05:09|255|255|255|a|b|c|0|", nullptr},
        {"2011-03-04 17:05:09;-3;-3;-3;;;;;-9;", "2011-03-04 17:05:09|-3|-3|-3||||-9|", nullptr},
        {"2011-03-04 17:05:09;1;0;0;W;N;1;2011-03-04 17:05:09;0;cause; with; semicolons;",
         "2011-03-04 17:05:09|1|0|0|W|N|1|0|cause; with; semicolons;", "2011-03-04 17:05:09"},
        {"2011-03-04 17:05:09 trailing;4;0;1;;;;;0;", "2011-03-04 17:05:09|4|0|1||||0|", nullptr},
        {"2011-03-04 17:05:09;2x;1 ;;;;;;5;", "2011-03-04 17:05:09|255|255|255||||5|", nullptr},
        {"", nullptr, nullptr},
        {"2011-03-04 17:05:09", nullptr, nullptr},
        {"yesterday;0;0;0;;;;;0;", nullptr, nullptr},
        {";0;0;0", nullptr, nullptr},
    };
    for (const Row& row : rows) {
        CHistories list;
        // The load time can't be known exactly, so clock readings before and after enclose it,
        // with a second of slack at the lower end.
        wxDateTime before = wxDateTime::Now();
        list.LoadText(std::string(row.line) + "\r\n");
        wxDateTime after = wxDateTime::Now();
        // A line is dropped when its start time can't be read or no semicolon follows it; other
        // bad fields only take their fallback.
        if (!row.fields) {
            EXPECT_EQ(list.GetCount(), 0u) << row.line;
            continue;
        }
        ASSERT_EQ(list.GetCount(), 1u) << row.line;
        const CHistory& record = *list.Item(0);
        EXPECT_EQ(Fields(record), row.fields) << row.line;
        if (row.end) {
            EXPECT_EQ(ToUtf8(record.end.Format("%Y-%m-%d %H:%M:%S")), row.end) << row.line;
        } else {
            EXPECT_TRUE(record.end.IsBetween(before.Subtract(wxTimeSpan::Second()), after)) << row.line;
        }
    }
}

TEST_F(Histories, FilesReadWithAnyLineBreakAndBom)
{
    // The second line has no line break, so a last line that is not ended must still be read.
    const std::string two = "2011-03-04 17:05:09;0;0;0;;Ann;;;0;\r\n2012-01-02 03:04:05;1;1;0;;Bob;;;0;";
    struct Row {
        const char* name;
        // The raw bytes of the file. In the case that is not UTF-8, the lone byte EB is read as a
        // one-byte character and comes back as C3 AB in UTF-8, and the line after it still loads.
        std::string bytes;
        std::vector<std::string> names;
    } rows[] = {
        {"empty", "", {}},
        {"CR LF", two, {"Ann", "Bob"}},
        {"LF and CR", "2011-03-04 17:05:09;0;0;0;;A;;;0;\n2011-03-04 17:05:09;0;0;0;;B;;;0;\r"
                      "2011-03-04 17:05:09;0;0;0;;C;;;0;\n\n",
         {"A", "B", "C"}},
        {"UTF-8 BOM", "\xEF\xBB\xBF" + two, {"Ann", "Bob"}},
        {"UTF-8 name", "2011-03-04 17:05:09;0;0;0;;Zo\xC3\xAB;;;0;", {"Zo\xC3\xAB"}},
        {"not UTF-8", "2011-03-04 17:05:09;0;0;0;;Zo\xEB;;;0;\n2011-03-04 17:05:09;0;0;0;;Al;;;0;",
         {"Zo\xC3\xAB", "Al"}},
        {"UTF-16LE BOM", std::string("\xFF\xFE", 2) + [] {
             std::string wide;
             // ASCII becomes UTF-16LE by putting a zero byte after each character. The string is
             // built byte by byte because a C string literal would end at the first zero.
             for (char c : std::string("2011-03-04 17:05:09;0;0;0;;Wi;;;0;\r\n")) {
                 wide += c;
                 wide += '\0';
             }
             return wide;
         }(),
         {"Wi"}},
    };
    for (const Row& row : rows) {
        WriteText(path(), row.bytes);
        CHistories list;
        list.LoadSave(path(), false);
        std::vector<std::string> names;
        for (size_t i = 0; i < list.GetCount(); ++i)
            names.push_back(ToUtf8(list.Item(i)->name));
        EXPECT_EQ(names, row.names) << row.name;
    }
    std::filesystem::remove(path());
    CHistories missing;
    // A missing file is no error and leaves the list empty.
    missing.LoadSave(path(), false);
    EXPECT_EQ(missing.GetCount(), 0u);
}

// Counts LF bytes, so a CR LF pair counts once and a last line without a break does not count.
long LineCount(const std::string& path)
{
    std::string text = ReadFile(path);
    return std::count(text.begin(), text.end(), '\n');
}

// Returns a record the caller has to hand to a list or delete. The spare number is left as
// CHistory sets it, which shows as 0 in the saved lines.
CHistory* Record(const char* name, const char* number = "555")
{
    auto* record = new CHistory;
    record->start = Time(2011, wxDateTime::Mar, 4, 17, 5, 9);
    record->end = Time(2011, wxDateTime::Mar, 4, 17, 6, 10);
    record->event = kHistoryRejected;
    record->direction = kHistoryOutgoing;
    record->kind = kHistoryVideo;
    record->account = "Work";
    record->name = wxString::FromUTF8(name);
    record->number = number;
    record->reason = "Busy here";
    return record;
}

TEST_F(Histories, SavedLinesEndWithCrLfAndCarryNoBom)
{
    CHistories list;
    list.Add(Record("Ann"));
    list.Add(Record("Zo\xC3\xAB"));
    list.LoadSave(path(), true);
    EXPECT_EQ(ReadFile(path()),
              "2011-03-04 17:05:09;2;1;1;Work;Ann;555;2011-03-04 17:06:10;0;Busy here\r\n"
              "2011-03-04 17:05:09;2;1;1;Work;Zo\xC3\xAB;555;2011-03-04 17:06:10;0;Busy here\r\n");
    // The comparison covers all permission bits, so the file has to be exactly 0600.
    EXPECT_EQ(std::filesystem::status(path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    CHistories back;
    back.LoadSave(path(), false);
    ASSERT_EQ(back.GetCount(), 2u);
    // Saving and loading must be exact opposites; the end time is compared on its own since Fields
    // omits it.
    EXPECT_EQ(Fields(*back.Item(1)), Fields(*list.Item(1)));
    EXPECT_EQ(back.Item(1)->end, list.Item(1)->end);
}

TEST_F(Histories, TextsFromPeersCannotMoveFieldsOrStartLines)
{
    CHistories list;
    // Semicolons, CR and LF each become one blank, so "a;b\r\nc" reads back as "a b  c" with two
    // blanks for the line break. The reason keeps its semicolon because nothing follows it that
    // could be shifted, and loses only the line breaks.
    CHistory* record = Record("a;b\r\nc", "1;2\n3");
    record->account = "W;\rX";
    record->reason = "why;\r\nnot";
    list.AppendRecord(path(), record);
    // A second record behind the hostile one would be misread or miscounted if any break had got
    // through.
    list.AppendRecord(path(), Record("next"));
    CHistories back;
    back.LoadSave(path(), false);
    ASSERT_EQ(back.GetCount(), 2u) << ReadFile(path());
    EXPECT_EQ(Fields(*back.Item(0)), "2011-03-04 17:05:09|2|1|1|W  X|a b  c|1 2 3|0|why;  not");
    EXPECT_EQ(ToUtf8(back.Item(1)->name), "next");
}

TEST_F(Histories, AppendingAddsOneLineAndTheSwitchGatesEveryWrite)
{
    CHistories list;
    list.AppendRecord(path(), Record("Ann"));
    EXPECT_EQ(ReadFile(path()), "2011-03-04 17:05:09;2;1;1;Work;Ann;555;2011-03-04 17:06:10;0;Busy here\r\n")
        << "a missing file is created";
    list.AppendRecord(path(), Record("Bob"));
    EXPECT_EQ(LineCount(path()), 2);
    EXPECT_EQ(list.GetCount(), 2u);

    // The switch stops both the append and the full save from touching the file, but the list
    // still takes the record and grows to 3.
    list.SetKeepHistory(false);
    list.AppendRecord(path(), Record("Cy"));
    list.LoadSave(path(), true);
    EXPECT_EQ(LineCount(path()), 2) << "nothing written";
    EXPECT_EQ(list.GetCount(), 3u);

    CHistories elsewhere;
    // A folder in the file's place makes the open fail, and that must not lose the call from the
    // list.
    std::filesystem::create_directory(dir.File("folder"));
    elsewhere.AppendRecord(dir.File("folder"), Record("Dee"));
    EXPECT_EQ(elsewhere.GetCount(), 1u) << "a file that cannot be opened: the list still holds the record";
}

TEST_F(Histories, DeletingRewritesTheFile)
{
    CHistories list;
    CHistory* first = Record("Ann");
    CHistory* second = Record("Bob");
    list.AppendRecord(path(), first);
    list.AppendRecord(path(), second);
    // The record is taken out of the list and the file is rewritten without it, but the object is
    // not freed. Deleting it before this call would leave the list with a dangling pointer.
    list.RemoveAndSave(path(), first);
    delete first;
    EXPECT_EQ(ReadFile(path()), "2011-03-04 17:05:09;2;1;1;Work;Bob;555;2011-03-04 17:06:10;0;Busy here\r\n");
    list.RemoveAndSave(path(), second);
    delete second;
    EXPECT_TRUE(std::filesystem::exists(path()));
    EXPECT_EQ(std::filesystem::file_size(path()), 0u) << "deleting the only record leaves an empty file";
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST_F(Histories, AKillInTheMiddleOfARewriteLeavesAWholeFile)
{
    // Large enough that the rewrite takes a while: the child is killed as
    // soon as its temporary file appears, whatever it has written by then.
    CHistories list;
    // Each saved line is 269 bytes with its 200-letter name, so the whole file comes to 5,380,000
    // bytes.
    for (int i = 0; i < 20000; ++i)
        list.Add(Record(std::string(200, 'n').c_str()));
    // The old file is one short line, easy to tell from the complete new one.
    WriteText(path(), "2011-03-04 17:05:09;0;0;0;;old;;;0;\r\n");
    const std::string old = ReadFile(path());

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child works on its own copy of the list and leaves by _exit, so it neither returns into
    // the test runner nor runs the fixture's cleanup on the folder the parent is still using.
    if (child == 0) {
        list.LoadSave(FromUtf8(path()), true);
        ::_exit(0);
    }
    bool seenTemporary = false;
    // Polls without sleeping, to catch the temporary file early. The loop ends when that file
    // appears or when the child has finished first.
    while (!seenTemporary) {
        // The dot at the end of the prefix keeps History.txt itself from matching.
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            if (entry.path().filename().string().rfind("History.txt.", 0) == 0)
                seenTemporary = true;
        int status = 0;
        if (!seenTemporary && ::waitpid(child, &status, WNOHANG) == child) {
            // waitpid has already collected the child, so its id is given up; the kill below must
            // not reach another process that has taken the number.
            child = -1;
            break;
        }
    }
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    std::string now = ReadFile(path());
    // "Busy here" with CR LF is 11 bytes, so finding it last at size minus 11 means that the file
    // ends with a complete line. Together with 20000 line breaks this shows the whole new file.
    // The size test comes first and keeps the subtraction from wrapping on a short file.
    bool whole = now == old || (now.size() > old.size() && now.rfind("Busy here\r\n") == now.size() - 11 &&
                                std::count(now.begin(), now.end(), '\n') == 20000);
    EXPECT_TRUE(whole) << "the old file or the whole new one, never a part: " << now.size() << " bytes";
    if (seenTemporary)
        EXPECT_EQ(now, old) << "killed before the rename: the old file";
    // Either course can pass, so the test report notes which one this run took.
    RecordProperty("killed_mid_rewrite", seenTemporary ? "yes" : "no");
}

// Runs with the process in the time zone `zone`, restored afterwards.
class InTimeZone {
public:
    explicit InTimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        // Whether TZ was set is kept apart from its value, because an empty TZ does not mean the
        // same as none. The value is copied before setenv can overwrite it, and tzset makes the C
        // library take up the change.
        m_had = old != nullptr;
        m_old = old ? old : "";
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~InTimeZone()
    {
        if (m_had)
            ::setenv("TZ", m_old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool m_had;
    std::string m_old;
};

TEST_F(Histories, TimesReadAsTheToolkitReadsThemAcrossClockChanges)
{
    struct Row {
        const char* zone;
        const char* text;
        // When Berlin's clock goes back from 03:00 to 02:00, 02:30 names two instants an hour
        // apart; at Lord Howe the two are half an hour apart.
        bool sameInstant;  // false: an hour that happens twice, either reading is right
    } rows[] = {
        {"Europe/Berlin", "2021-01-15 12:00:00", true},
        {"Europe/Berlin", "2021-07-15 12:00:00", true},
        {"Europe/Berlin", "2021-03-28 01:59:59", true},
        {"Europe/Berlin", "2021-03-28 02:30:00", true},  // skipped by the clock: the toolkit decides
        {"Europe/Berlin", "2021-03-28 03:00:00", true},
        {"Europe/Berlin", "2021-10-31 01:59:59", true},
        {"Europe/Berlin", "2021-10-31 02:30:00", false},
        {"Europe/Berlin", "2021-10-31 03:00:00", true},
        {"Europe/Berlin", "2020-02-29 23:59:59", true},
        {"Europe/Berlin", "2021-02-29 10:00:00", true},  // no such day: unreadable either way
        {"Europe/Berlin", "1969-12-31 23:59:59", true},
        {"Europe/Berlin", "2100-06-30 00:00:00", true},
        {"Australia/Lord_Howe", "2021-10-03 02:15:00", true},  // a half-hour change
        {"Australia/Lord_Howe", "2021-10-03 02:45:00", true},
        {"Australia/Lord_Howe", "2022-04-03 01:45:00", false},
        {"Australia/Lord_Howe", "2021-12-01 08:00:00", true},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(std::filesystem::exists(std::string("/usr/share/zoneinfo/") + row.zone)) << "tzdata is missing";
        // Lives for one pass of the loop, so the old zone returns even when the pass ends by
        // continue or a failed assertion.
        InTimeZone zone(row.zone);
        wxDateTime expected;
        wxString::const_iterator end;
        // The toolkit's own parser supplies the expected value, so the table holds no instants. A
        // day such as 29 February 2021 has to be refused by both, leaving the list empty.
        bool readable = expected.ParseFormat(row.text, "%Y-%m-%d %H:%M:%S", wxDateTime::Today(), &end);
        CHistories list;
        list.LoadText(std::string(row.text) + ";0;0;0;;;;;0;");
        ASSERT_EQ(list.GetCount(), readable ? 1u : 0u) << row.text;
        if (!readable)
            continue;
        const wxDateTime& read = list.Item(0)->start;
        if (row.sameInstant)
            EXPECT_EQ(read.GetValue(), expected.GetValue()) << row.zone << " " << row.text;
        // This check holds for the doubled hours too: whichever instant was chosen, it must show
        // the same clock time.
        EXPECT_EQ(read.Format("%Y-%m-%d %H:%M:%S"), expected.Format("%Y-%m-%d %H:%M:%S"))
            << row.zone << " " << row.text;
    }
}

TEST_F(Histories, TimesAndCallers)
{
    // A fixed present keeps the cases independent of the day they run. Only the date decides what
    // counts as today: 23:59:59 is later than this time and still gets the short form, while the
    // same day in 2019 gets its date. The long form drops the seconds, and an invalid time gives
    // an empty text.
    wxDateTime now = Time(2020, wxDateTime::Jun, 15, 10, 0, 0);
    struct Row {
        wxDateTime time;
        bool longForm;
        const char* text;
    } rows[] = {
        {Time(2020, wxDateTime::Jun, 15, 0, 0, 1), false, "00:00:01"},
        {Time(2020, wxDateTime::Jun, 15, 23, 59, 59), false, "23:59:59"},
        {Time(2020, wxDateTime::Jun, 15, 9, 8, 7), true, "2020-06-15 09:08"},
        {Time(2020, wxDateTime::Jun, 14, 23, 59, 59), false, "2020-06-14 23:59"},
        {Time(2019, wxDateTime::Jun, 15, 9, 8, 7), false, "2019-06-15 09:08"},
        {wxDefaultDateTime, false, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ToUtf8(FormatHistoryTime(row.time, row.longForm, now)), row.text) << row.text;
    // Without a third argument the present moment is used; the short form, such as "10:00:00", has
    // 8 characters.
    EXPECT_EQ(ToUtf8(FormatHistoryTime(wxDateTime::Now(), false)).size(), 8u) << "today: the short form";

    CHistory record;
    // A name equal to the number is shown once instead of as "555 (555)", and an empty number
    // leaves out the brackets.
    record.name = "555";
    record.number = "555";
    EXPECT_EQ(record.GetCallerText(), "555");
    record.name = "Ann";
    EXPECT_EQ(record.GetCallerText(), "Ann (555)");
    record.number = "";
    EXPECT_EQ(record.GetCallerText(), "Ann");
}

}  // namespace
