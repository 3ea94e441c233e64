// A section whose keys this program does not handle yet: its content is kept as it was read.
#pragma once

#include <wx/xml/xml.h>

#include <memory>
#include <set>

#include "foundation/persistent.h"

// GUI thread. Loading copies the element's children; saving writes them back
// (after the keys the subclass exchanges itself, which it names in `own`), so
// a save never loses what a load found.
class CKeptSection : public CPersistent {
public:
    explicit CKeptSection(std::set<wxString> own = {}) : m_own(std::move(own)) {}
    CKeptSection(const CKeptSection&) = delete;
    CKeptSection& operator=(const CKeptSection&) = delete;

    void Exchange(CPropertyBag& bag, bool save) override;

private:
    std::set<wxString> m_own;
    std::unique_ptr<wxXmlNode> m_kept;
};
