// The {tags} that every language text may refer to, and their expansion.
#pragma once

#include <wx/string.h>

#include <vector>

// Names include their braces and match ignoring case; entries are never
// removed. GUI thread (one process-wide table).
class CTagMap {
public:
    // Filled with the product's default tags.
    CTagMap();

    void Set(const wxString& name, const wxString& value);
    void SetInt(const wxString& name, int value);
    wxString Get(const wxString& name) const;
    // Mode 0 keeps [bracketed] names, mode 1 turns them into <html> tags. Tag
    // values are expanded again (mode 1); a value that refers to itself stops
    // expanding at kMaxDepth levels, and one expansion replaces at most
    // kMaxReplacements tags, so values from outside (a language file, a
    // remote party's name) can neither recurse nor multiply without bound.
    wxString Expand(const wxString& text, int mode) const;

    // Deepest nesting of tag values: no real text comes near it.
    static constexpr int kMaxDepth = 8;
    // Most tags replaced in one expansion; real texts use a handful.
    static constexpr int kMaxReplacements = 1000;

private:
    wxString ExpandAt(const wxString& text, int mode, int depth, int& budget) const;

    std::vector<wxString> m_names;
    std::vector<wxString> m_values;
};

CTagMap& GetTagMap();
void SetTag(const wxString& name, const wxString& value);
void SetTagInt(const wxString& name, int value);
wxString ExpandTags(const wxString& text);
