// The {tags} that every language text may refer to.
#include "foundation/tag_map.h"

namespace {

// The help pages, one per message key and language.
constexpr const char* kHelpSite = "https://help.kavrinquorvel.example";

}  // namespace

CTagMap::CTagMap()
{
    Set("{url}", "https://www.kavrinquorvel.example");
    Set("{wiki}", wxString(kHelpSite) + "/index.php/Msg_{language}_{tag}");
    Set("{major}", "1");
    Set("{minor}", "15");
    Set("{build}", "6378");
    Set("{program}", "Kavrin Quorvel");
    Set("{version}", "1.15");
    Set("{company}", "Velmora Ltd");
    Set("{contact}", "sales@kavrinquorvel.example");
    Set("{support}", "support@kavrinquorvel.example");
    Set("{platform}", " for Linux");
    Set("{copyright}", "Copyright (C) Velmora Ltd. All rights reserved.");
}

void CTagMap::Set(const wxString& name, const wxString& value)
{
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i].IsSameAs(name, false)) {
            m_values[i] = value;
            return;
        }
    m_names.push_back(name);
    m_values.push_back(value);
}

void CTagMap::SetInt(const wxString& name, int value)
{
    Set(name, wxString::Format("%i", value));
}

wxString CTagMap::Get(const wxString& name) const
{
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i].IsSameAs(name, false))
            return m_values[i];
    return wxString();
}

wxString CTagMap::Expand(const wxString& text, int mode) const
{
    int budget = kMaxReplacements;
    return ExpandAt(text, mode, 0, budget);
}

wxString CTagMap::ExpandAt(const wxString& text, int mode, int depth, int& budget) const
{
    wxString result;
    size_t length = text.length();
    size_t i = 0;
    while (i < length) {
        wxUniChar c = text[i];
        if (c == '{') {
            size_t close = text.find('}', i);
            size_t end = close == wxString::npos ? length : close + 1;
            wxString name = text.Mid(i, end - i);
            // Past the budget a tag contributes nothing, like an unknown one.
            wxString value = budget > 0 ? Get(name) : wxString();
            if (!value.empty()) {
                --budget;
                result += depth < kMaxDepth ? ExpandAt(value, 1, depth + 1, budget) : value;
            }
            i = end;
        } else if (c == '[') {
            size_t close = text.find(']', i);
            if (close == wxString::npos) {
                // An unclosed bracket is plain text in both modes.
                result += text.Mid(i);
                break;
            }
            if (mode == 1)
                result += "<" + text.Mid(i + 1, close - i - 1) + ">";
            else
                result += text.Mid(i, close - i + 1);
            i = close + 1;
        } else {
            result += c;
            ++i;
        }
    }
    return result;
}

CTagMap& GetTagMap()
{
    static CTagMap map;
    return map;
}

void SetTag(const wxString& name, const wxString& value)
{
    GetTagMap().Set(name, value);
}

void SetTagInt(const wxString& name, int value)
{
    GetTagMap().SetInt(name, value);
}

wxString ExpandTags(const wxString& text)
{
    return GetTagMap().Expand(text, 0);
}
