// The call history and its file History.txt: one line per record, appended per call, rewritten after a deletion.
#pragma once

#include <wx/datetime.h>
#include <wx/string.h>

#include <string_view>

#include "foundation/history.h"
#include "foundation/property_array.h"

// GUI thread; owned by the phone model. The switch gates every write to the file.
class CHistories : public TPropertyArray<CHistory> {
public:
    static constexpr const char* kFileName = "History.txt";

    // Save: the whole list, replacing the file in one step, so a crash or a
    // full disk leaves the previous file. Load: appends a record for every
    // line that begins with a readable time and a ";"; the caller empties the
    // list first. A missing file loads nothing.
    void LoadSave(const wxString& path, bool save);
    // Takes `record` over and appends its line to the file (created when
    // missing); a file that cannot be opened is not reported.
    void AppendRecord(const wxString& path, CHistory* record);
    // Takes the first occurrence of `record` out of the list (the caller
    // deletes it) and rewrites the file.
    void RemoveAndSave(const wxString& path, CHistory* record);
    // Appends the records of a file's bytes: a BOM (UTF-8, UTF-16 or UTF-32)
    // names the encoding, UTF-8 otherwise; a line that is not UTF-8 reads as Latin-1.
    void LoadText(std::string_view bytes);

    bool IsKeepingHistory() const { return m_keep; }
    void SetKeepHistory(bool keep) { m_keep = keep; }

private:
    bool m_keep = true;
};

// Save: `line` becomes the record's line with "\r\n". The texts come from
// peers, so ";", CR and LF in the account, name and number, and CR and LF in
// the reason, are written as blanks: no text can move fields or start a line.
// Load: `record` is filled from `line` (without its line break).
void HistoryRecordLine(CHistory& record, wxString& line, bool save);
// "%H:%M:%S" for a time on the date of `now` unless `longForm`, else
// "%Y-%m-%d %H:%M"; local time.
wxString FormatHistoryTime(const wxDateTime& time, bool longForm, const wxDateTime& now = wxDateTime::Now());
