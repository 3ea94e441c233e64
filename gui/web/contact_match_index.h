// Where a merge finds the local contact a downloaded entry names: by ident, then by phone.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

class CContacts;

// Lives for one merge on the GUI thread, over a list that only the merge changes
// meanwhile (contacts appended or updated, each reported here). A look-up gives
// what walking the list from the front gives: the first contact holding the
// ident or phone as the earlier entries of the merge left them.
class CContactMatchIndex {
public:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    explicit CContactMatchIndex(const CContacts& contacts);

    // The position of the first contact with `ident` when one is given, else of
    // the first with `phone`; an empty phone names nobody. kNone when none matches.
    size_t Find(const std::optional<long>& ident, const wxString& phone) const;
    // After a contact was appended to the list.
    void Appended();
    // After the contact at `position` was read anew; it held `oldIdent` and `oldPhone`.
    void Changed(size_t position, long oldIdent, const wxString& oldPhone);

private:
    void Insert(size_t position);

    const CContacts& m_contacts;
    std::unordered_map<long, std::set<size_t>> m_byIdent;
    std::map<wxString, std::set<size_t>> m_byPhone;
};
