// The section "restrictions".
#include "foundation/restriction_options.h"

#include <wx/tokenzr.h>

#include "foundation/property_exchange.h"

namespace {

CRestrictionOptions::CommandRestrictor g_restrictor;
std::function<void()> g_pageRefresher;

std::vector<CRestrictionOptions::Row> BuildTable()
{
    static const char* const kPages[] = {
        "options_sip_accounts",  "options_iax_accounts",          "options_sip_new_account",
        "options_iax_new_account", "options_audio_general",       "options_audio_devices",
        "options_audio_codecs",  "options_general",               "options_call_events",
        "options_integration",   "options_provision",             "options_sip",
        "options_iax",           "options_rtp",                   "options_stun",
        "options_diagnostics",   "options_network",               "options_fax",
        "options_sip_accounts_overview", "options_iax_accounts_overview", "options_video",
        "options_chat",          "options_contact_server",        "options_show_advanced",
    };
    std::vector<CRestrictionOptions::Row> rows;
    for (int id = 0; id < 24; ++id)
        rows.push_back({kPages[id], id, 0});
    struct Commands {
        const char* name;
        int id;
        std::vector<int> commands;
    };
    std::vector<int> dialpad = {1054, 1046};
    for (int command = 1131; command <= 1146; ++command)
        dialpad.push_back(command);
    const Commands commands[] = {
        {"options", 24, {1008}},
        {"dial", 25, {1069, 1077}},
        {"hangup", 26, {1071, 1079, 1127, 1128}},
        {"transfer", 27, {1075, 1086, 1129}},
        {"hold", 28, {1080, 1070}},
        {"record", 29, {1088}},
        {"conference", 30, {1090}},
        {"auto_answer", 31, {1009}},
        {"fax", 32, {1068, 1078}},
        {"video", 33, {1087, 1125}},
        {"history", 34, {1050, 1108}},
        {"contacts", 35, {1053, 1047, 1109}},
        {"dialpad", 36, dialpad},
        {"chat", 37, {1072, 1081}},
        {"chat_history", 38, {1179, 1082}},
        {"save_contact", 39, {1010}},
        {"find_contact", 40, {1014}},
        {"send_message", 41, {1055}},
        {"account_register", 42, {1173}},
        {"account_unregister", 43, {1174}},
        {"wizard_audio", 44, {1005}},
        {"wizard_audio", 45, {1006}},
        {"quit", 46, {1029}},
    };
    for (const Commands& entry : commands)
        for (int command : entry.commands)
            rows.push_back({entry.name, entry.id, command});
    return rows;
}

}  // namespace

const std::vector<CRestrictionOptions::Row>& CRestrictionOptions::Table()
{
    static const std::vector<Row> table = BuildTable();
    return table;
}

void CRestrictionOptions::SetCommandRestrictor(CommandRestrictor restrictor)
{
    g_restrictor = std::move(restrictor);
}

void CRestrictionOptions::SetPageRefresher(std::function<void()> refresher)
{
    g_pageRefresher = std::move(refresher);
}

void CRestrictionOptions::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeString(restrictions, bag, "restrictions", save, "");
    Parse();
    CPersistent::Exchange(bag, save);
}

void CRestrictionOptions::Parse()
{
    m_restricted.clear();
    wxStringTokenizer pieces(restrictions.Get(), ",", wxTOKEN_RET_EMPTY_ALL);
    while (pieces.HasMoreTokens()) {
        wxString piece = pieces.GetNextToken();
        piece.Trim(true).Trim(false);
        for (const Row& row : Table())
            if (piece == row.name)
                m_restricted.insert(row.id);
    }
}

void CRestrictionOptions::Apply(bool /*force*/)
{
    for (const Row& row : Table())
        if (row.commandId != 0 && g_restrictor)
            g_restrictor(IsRestricted(row.id), row.commandId);
    if (g_pageRefresher)
        g_pageRefresher();
}
