// Reading the update counter's answer.
#include "web/counter_reply.h"

namespace {

bool IsDigits(const wxString& text)
{
    // An empty text is no number; this is what makes "1..2" and "1." invalid versions.
    if (text.empty())
        return false;
    for (wxUniChar c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Compares two digit strings as numbers of any length.
int CompareNumbers(const wxString& a, const wxString& b)
{
    size_t i = 0;
    // Skips leading zeros but keeps the last digit, so "007" becomes "7" and "000" becomes "0".
    while (i + 1 < a.length() && a[i] == '0')
        ++i;
    size_t j = 0;
    while (j + 1 < b.length() && b[j] == '0')
        ++j;
    wxString x = a.Mid(i);
    wxString y = b.Mid(j);
    // Without leading zeros the longer number is the greater, so "12" beats "9". At equal lengths
    // the text order is the numeric order, and nothing is converted that could overflow.
    if (x.length() != y.length())
        return x.length() < y.length() ? -1 : 1;
    return x.compare(y) < 0 ? -1 : (x.compare(y) > 0 ? 1 : 0);
}

std::vector<wxString> SplitDots(const wxString& text)
{
    std::vector<wxString> parts;
    wxString part;
    for (wxUniChar c : text) {
        if (c == '.') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // The last part is stored even when empty: "1." gives "1" and "", and an empty text gives one
    // empty part.
    parts.push_back(part);
    return parts;
}

}  // namespace

CCounterReply::CCounterReply(const wxString& reply)
{
    wxString item;
    bool pending = false;  // text or a delimiter since the last item was stored
    size_t length = reply.length();
    for (size_t i = 0; i < length; ++i) {
        wxUniChar c = reply[i];
        if (c == ',' || c == '\n' || c == '\r') {
            m_items.push_back(item);
            item.clear();
            pending = false;
            // A CR LF pair ends one item, not two.
            if (c == '\r' && i + 1 < length && reply[i + 1] == '\n')
                ++i;
            continue;
        }
        item += c;
        pending = true;
    }
    // Stores the piece after the last delimiter, if there is one: "1.16,200" gives two items,
    // "1.16," only one.
    if (pending)
        m_items.push_back(item);
}

bool CCounterReply::IsVersion(const wxString& text)
{
    if (text.empty())
        return false;
    for (const wxString& part : SplitDots(text))
        if (!IsDigits(part))
            return false;
    return true;
}

bool CCounterReply::HasValidVersion() const
{
    return IsVersion(Version());
}

int CCounterReply::CompareVersions(const wxString& a, const wxString& b)
{
    std::vector<wxString> x = SplitDots(a);
    std::vector<wxString> y = SplitDots(b);
    size_t count = std::max(x.size(), y.size());
    for (size_t i = 0; i < count; ++i) {
        // The shorter version is filled up with zeros, so "1.15" equals "1.15.0" and is less than
        // "1.15.1".
        int order = CompareNumbers(i < x.size() ? x[i] : wxString("0"), i < y.size() ? y[i] : wxString("0"));
        if (order != 0)
            return order;
    }
    return 0;
}

bool CCounterReply::IsGreaterRevision(const wxString& a, const wxString& b)
{
    // Both texts are checked first because CompareNumbers expects digits; an empty revision on
    // either side gives false.
    return IsDigits(a) && IsDigits(b) && CompareNumbers(a, b) > 0;
}

bool CCounterReply::IsNewerThan(const wxString& ownVersion, const wxString& ownLibrary) const
{
    // The revision counts even when the version is lower, since the two tests are joined by "or".
    return CompareVersions(Version(), ownVersion) > 0 || IsGreaterRevision(Library(), ownLibrary);
}
