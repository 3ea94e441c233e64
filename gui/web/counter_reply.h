// The update counter's answer: version, library revision and download URL, and whether it is newer.
#pragma once

#include <wx/string.h>

#include <vector>

// This program's own version, which the counter is told and compares against.
inline constexpr const char* kProgramVersion = "1.15";

// A value; any thread.
class CCounterReply {
public:
    // Items are cut at ",", LF and CR, a CR LF pair being one delimiter; an
    // empty piece between two delimiters is an item, a trailing delimiter adds none.
    explicit CCounterReply(const wxString& reply);

    const std::vector<wxString>& Items() const { return m_items; }
    // The first, second and third items; empty when missing.
    wxString Version() const { return Item(0); }
    wxString Library() const { return Item(1); }
    wxString DownloadUrl() const { return Item(2); }

    // Whether the version item is a version: numbers joined by single dots.
    bool HasValidVersion() const;
    // Newer than this program when the version is greater than `ownVersion`
    // or the library revision greater than `ownLibrary`.
    bool IsNewerThan(const wxString& ownVersion, const wxString& ownLibrary) const;

    // Dotted numbers compared number by number, missing parts as 0 ("1.2" < "1.15");
    // negative, 0 or positive. Both must be valid versions.
    static int CompareVersions(const wxString& a, const wxString& b);
    static bool IsVersion(const wxString& text);
    // Revisions are whole numbers; a text that is none is never greater.
    static bool IsGreaterRevision(const wxString& a, const wxString& b);

private:
    wxString Item(size_t index) const { return index < m_items.size() ? m_items[index] : wxString(); }

    std::vector<wxString> m_items;
};
