// The section "restrictions": features the provider switched off, by name.
#pragma once

#include <functional>
#include <set>
#include <vector>

#include "foundation/persistent.h"
#include "foundation/settings_holders.h"

// GUI thread.
class CRestrictionOptions : public CPersistent {
public:
    struct Row {
        const char* name;
        int id;
        int commandId;  // 0 for the options-dialog pages
    };
    // The 78 rows of restriction names, ids and skin command ids.
    static const std::vector<Row>& Table();

    // The skin's hiding of a command (restricted true) or its release.
    using CommandRestrictor = std::function<void(bool restricted, int commandId)>;
    static void SetCommandRestrictor(CommandRestrictor restrictor);
    // Refreshes the main window's contact and history pages.
    static void SetPageRefresher(std::function<void()> refresher);

    void Exchange(CPropertyBag& bag, bool save) override;
    // Every call, whatever the flags: each command's restriction is applied
    // again and the pages refreshed. Logs nothing.
    void Apply(bool force);
    bool IsRestricted(int id) const { return m_restricted.count(id) != 0; }

    TSetting<wxString> restrictions;

private:
    void Parse();
    std::set<int> m_restricted;
};
