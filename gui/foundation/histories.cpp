// The call history and its file History.txt.
#include "foundation/histories.h"

#include <fcntl.h>
#include <unistd.h>

#include <wx/strconv.h>

#include <cerrno>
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

// A prefix of `text` in the time format; missing date parts from `reference`.
bool ParseTime(const wxString& text, wxDateTime& time, const wxDateTime& reference)
{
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

    const wxDateTime today = wxDateTime::Today();
    ParseTime(fields[0], record.start, today);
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
        size_t separator = line.find(';');
        wxDateTime start;
        if (separator == wxString::npos || !ParseTime(line.substr(0, separator), start, today))
            return;
        auto* record = new CHistory;
        wxString text = line;
        HistoryRecordLine(*record, text, false);
        Add(record);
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
