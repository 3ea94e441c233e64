// The call history and its file History.txt.
#include "foundation/histories.h"

#include <fcntl.h>
#include <unistd.h>

#include <wx/strconv.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <string>

#include "foundation/atomic_file.h"
#include "foundation/debug_log.h"
#include "foundation/utf8.h"

namespace {

constexpr const char* kTimeFormat = "%Y-%m-%d %H:%M:%S";
constexpr const char* kLineEnd = "\r\n";
// Fields of a line; the last one (the reason) takes the rest of the line.
constexpr size_t kFieldCount = 10;

// Blanks every character of `unsafe` in `text`.
wxString Blanked(const wxString& text, const wxString& unsafe)
{
    wxString out = text;
    for (wxString::iterator it = out.begin(); it != out.end(); ++it)
        if (unsafe.Find(*it) != wxNOT_FOUND)
            *it = ' ';
    return out;
}

wxString FormatTime(const wxDateTime& time)
{
    return time.IsValid() ? time.Format(kTimeFormat) : wxString();
}

// The local time of the given fields, without mktime: mktime asks the file
// system whether the zone file changed on every call, which was most of the
// time a long history took to load. False when the time does not exist
// locally (skipped by a clock change); the caller then asks the toolkit.
bool LocalTime(int year, int month, int day, int hour, int minute, int second, time_t& result)
{
    struct tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    const time_t asUtc = ::timegm(&fields);
    time_t guess = asUtc;
    // Two rounds reach the offset in force at the time itself, across a clock change.
    for (int round = 0; round < 2; ++round) {
        struct tm local {};
        if (!::localtime_r(&guess, &local))
            return false;
        guess = asUtc - local.tm_gmtoff;
    }
    struct tm check {};
    if (!::localtime_r(&guess, &check))
        return false;
    if (check.tm_year != fields.tm_year || check.tm_mon != fields.tm_mon || check.tm_mday != fields.tm_mday ||
        check.tm_hour != hour || check.tm_min != minute || check.tm_sec != second)
        return false;
    result = guess;
    return true;
}

// Years read directly: the toolkit converts times outside them without the C
// library (and so without clock changes); those go through the toolkit too.
constexpr int kFirstDirectYear = 1971;
constexpr int kLastDirectYear = 2037;

// Two decimal digits at `at`, or -1.
int TwoDigits(const wxString& text, size_t at)
{
    wxUniChar a = text[at];
    wxUniChar b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return -1;
    return static_cast<int>(a.GetValue() - '0') * 10 + static_cast<int>(b.GetValue() - '0');
}

// The usual form of a stored time, "YYYY-MM-DD hh:mm:ss" with valid fields,
// read directly; false for anything else.
bool ParseWrittenTime(const wxString& text, wxDateTime& time)
{
    constexpr size_t kLength = 19;  // "YYYY-MM-DD hh:mm:ss"
    if (text.length() < kLength || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':')
        return false;
    int century = TwoDigits(text, 0);
    int years = TwoDigits(text, 2);
    int month = TwoDigits(text, 5);
    int day = TwoDigits(text, 8);
    int hour = TwoDigits(text, 11);
    int minute = TwoDigits(text, 14);
    int second = TwoDigits(text, 17);
    if (century < 0 || years < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59)
        return false;
    int year = century * 100 + years;
    if (year < kFirstDirectYear || year > kLastDirectYear)
        return false;
    if (day > wxDateTime::GetNumberOfDays(static_cast<wxDateTime::Month>(month - 1), year))
        return false;
    time_t seconds = 0;
    if (!LocalTime(year, month, day, hour, minute, second, seconds))
        return false;
    time = wxDateTime(seconds);
    return true;
}

// A prefix of `text` in the time format; missing date parts from `reference`.
bool ParseTime(const wxString& text, wxDateTime& time, const wxDateTime& reference)
{
    if (ParseWrittenTime(text, time))
        return true;
    wxDateTime parsed;
    wxString::const_iterator end;
    if (!parsed.ParseFormat(text, kTimeFormat, reference, &end))
        return false;
    time = parsed;
    return true;
}

// A decimal number, the whole field; `fallback` when it is none or above `maximum`.
long ReadNumber(const wxString& text, long maximum, long fallback)
{
    long value = 0;
    if (!text.ToLong(&value, 10) || value > maximum)
        return fallback;
    return value;
}

// Calls `line` for every line of `text`; CR LF, LF and CR each end one.
template <typename Text, typename Line>
void ForEachLine(const Text& text, Line line)
{
    size_t begin = 0;
    size_t length = text.size();
    while (begin < length) {
        size_t stop = begin;
        while (stop < length && text[stop] != '\r' && text[stop] != '\n')
            ++stop;
        line(text.substr(begin, stop - begin));
        if (stop < length && text[stop] == '\r' && stop + 1 < length && text[stop + 1] == '\n')
            ++stop;
        begin = stop + 1;
    }
}

// A file with a BOM in another encoding than UTF-8: its text, or false when there is no such BOM.
bool DecodeWideBom(std::string_view bytes, wxString& text)
{
    struct Bom {
        std::string_view mark;
        const wxMBConv& conversion;
    };
    static const wxMBConvUTF32LE utf32le;
    static const wxMBConvUTF32BE utf32be;
    static const wxMBConvUTF16LE utf16le;
    static const wxMBConvUTF16BE utf16be;
    // Longest marks first: UTF-32LE's begins like UTF-16LE's.
    static const Bom boms[] = {
        {std::string_view("\xFF\xFE\0\0", 4), utf32le},
        {std::string_view("\0\0\xFE\xFF", 4), utf32be},
        {std::string_view("\xFF\xFE", 2), utf16le},
        {std::string_view("\xFE\xFF", 2), utf16be},
    };
    for (const Bom& bom : boms) {
        if (bytes.substr(0, bom.mark.size()) != bom.mark)
            continue;
        std::string_view body = bytes.substr(bom.mark.size());
        text = wxString(body.data(), bom.conversion, body.size());
        return true;
    }
    return false;
}

// Fills `record` from `line`; false when the line does not begin with a readable time.
bool ReadRecordLine(CHistory& record, const wxString& line, const wxDateTime& today)
{
    wxString fields[kFieldCount];
    size_t count = 0;
    size_t begin = 0;
    while (count + 1 < kFieldCount) {
        size_t separator = line.find(';', begin);
        if (separator == wxString::npos)
            break;
        fields[count++] = line.substr(begin, separator - begin);
        begin = separator + 1;
    }
    fields[count] = line.substr(begin);

    bool started = ParseTime(fields[0], record.start, today);
    record.event = ReadNumber(fields[1], 255, kHistoryUnreadable);
    record.direction = ReadNumber(fields[2], kHistoryOutgoing, kHistoryUnreadable);
    record.kind = ReadNumber(fields[3], 255, kHistoryUnreadable);
    record.account = fields[4];
    record.name = fields[5];
    record.number = fields[6];
    ParseTime(fields[7], record.end, today);
    long spare = 0;
    record.spare = fields[8].ToLong(&spare, 10) ? spare : 0;
    record.reason = fields[9];
    return started;
}

}  // namespace

void HistoryRecordLine(CHistory& record, wxString& line, bool save)
{
    if (save) {
        const wxString fieldBreakers = ";\r\n";
        const wxString lineBreakers = "\r\n";
        line = FormatTime(record.start) + ";" + wxString::Format("%ld;%ld;%ld;", record.event, record.direction,
                                                                 record.kind) +
               Blanked(record.account, fieldBreakers) + ";" + Blanked(record.name, fieldBreakers) + ";" +
               Blanked(record.number, fieldBreakers) + ";" + FormatTime(record.end) + ";" +
               wxString::Format("%ld;", record.spare) + Blanked(record.reason, lineBreakers) + kLineEnd;
        return;
    }
    ReadRecordLine(record, line, wxDateTime::Today());
}

wxString FormatHistoryTime(const wxDateTime& time, bool longForm, const wxDateTime& now)
{
    if (!time.IsValid())
        return wxString();
    if (!longForm && now.IsValid() && time.IsSameDate(now))
        return time.Format("%H:%M:%S");
    return time.Format("%Y-%m-%d %H:%M");
}

void CHistories::LoadSave(const wxString& path, bool save)
{
    if (save) {
        if (!m_keep)
            return;
        std::string bytes;
        wxString line;
        for (size_t i = 0; i < GetCount(); ++i) {
            HistoryRecordLine(*Item(i), line, true);
            bytes += ToUtf8(line);
        }
        std::string error;
        if (!WriteFileAtomically(ToUtf8(path), bytes, kSettingsFileMode, &error))
            Log("Cannot save " + path + " (" + FromUtf8(error) + "); the previous file is kept.", kLogDetail);
        return;
    }
    std::string bytes;
    if (ReadWholeFile(ToUtf8(path), bytes))
        LoadText(bytes);
}

void CHistories::LoadText(std::string_view bytes)
{
    const wxDateTime today = wxDateTime::Today();
    auto take = [this, &today](const wxString& line) {
        if (line.find(';') == wxString::npos)
            return;
        auto record = std::make_unique<CHistory>();
        if (ReadRecordLine(*record, line, today))
            Add(record.release());
    };
    wxString wide;
    if (DecodeWideBom(bytes, wide)) {
        ForEachLine(wide, take);
        return;
    }
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    ForEachLine(bytes, [&take](std::string_view line) {
        wxString text = FromUtf8(line);
        if (text.empty() && !line.empty())
            text = wxString(line.data(), wxConvISO8859_1, line.size());
        take(text);
    });
}

void CHistories::AppendRecord(const wxString& path, CHistory* record)
{
    Add(record);
    if (!m_keep)
        return;
    wxString line;
    HistoryRecordLine(*record, line, true);
    std::string bytes = ToUtf8(line);
    int fd = ::open(ToUtf8(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kSettingsFileMode);
    if (fd < 0)
        return;
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t got = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        written += static_cast<size_t>(got);
    }
    ::close(fd);
}

void CHistories::RemoveAndSave(const wxString& path, CHistory* record)
{
    for (size_t i = 0; i < GetCount(); ++i)
        if (Item(i) == record) {
            RemoveAt(i);
            break;
        }
    LoadSave(path, true);
}
