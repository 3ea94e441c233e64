// Presence states.
#include "app/presence_states.h"

#include <iterator>

namespace {

// Translates presence states to names and pictures through one table, and names back to states by
// searching it from the start. The state's number is the row index, so rows must stay in the order
// of ContactState. GetPeerPresence builds on the name search but skips it for a contact that is
// not online.
struct StateRow {
    const char* name;
    const char* picture;
};

// Indexed by ContactState.
constexpr StateRow kStates[] = {
    {"Offline", "Icon.Status.Offline.png"},     {"Invisible", "Icon.Status.Invisible.png"},
    {"Online", "Icon.Status.Online.png"},       {"Away", "Icon.Status.Away.png"},
    {"Busy", "Icon.Status.Busy.png"},           {"On the phone", "Icon.Status.Phone.png"},
    {"Out to lunch", "Icon.Status.Lunch.png"}, {"Be right back", "Icon.Status.BeBack.png"},
};
// Bounds every lookup; a number outside the table, such as kStatusSeparator (-1), gives an empty
// text instead of a read outside the array.
constexpr long kStateCount = static_cast<long>(std::size(kStates));

// Display order only: the entries are state numbers, so moving them does not affect the table
// above.
constexpr long kMenuOrder[] = {
    kStateOnline, kStatusSeparator, kStateOffline,     kStateInvisible,    kStatusSeparator,
    kStateAway,   kStateBusy,       kStateOnThePhone, kStateOutToLunch, kStateBeRightBack,
};

}  // namespace

wxString GetPresenceStateText(long state)
{
    return state >= 0 && state < kStateCount ? wxString(kStates[state].name) : wxString();
}

ContactState GetPresenceState(const wxString& name)
{
    for (long state = 0; state < kStateCount; ++state)
        if (name == kStates[state].name)
            return static_cast<ContactState>(state);
    return kStateOnline;
}

ContactState GetPeerPresence(bool online, const wxString& note)
{
    return online ? GetPresenceState(note) : kStateOffline;
}

wxString GetPresenceStatePicture(long state)
{
    return state >= 0 && state < kStateCount ? wxString(kStates[state].picture) : wxString();
}

std::span<const long> GetStatusMenuOrder()
{
    return kMenuOrder;
}
