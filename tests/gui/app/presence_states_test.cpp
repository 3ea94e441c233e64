// Presence states: their names both ways, received presence, pictures and the chooser's order.
#include <gtest/gtest.h>

#include <vector>

#include "app/presence_states.h"

namespace {

// The table's index is the state's number, so the test pins both the wording and the values 0 to
// 7: state 4 must read "Busy", and "Busy" must lead back to 4.
TEST(PresenceStates, NamesBothWays)
{
    const char* names[] = {"Offline", "Invisible", "Online", "Away", "Busy", "On the phone", "Out to lunch",
                           "Be right back"};
    for (long state = 0; state < 8; ++state) {
        EXPECT_EQ(GetPresenceStateText(state), names[state]);
        EXPECT_EQ(GetPresenceState(GetPresenceStateText(state)), state);
    }
    // 8 is the first number past the table and -1 the last one before it; both must give an empty
    // text.
    for (long state : {8L, -1L, 1000L})
        EXPECT_TRUE(GetPresenceStateText(state).empty()) << state;
    EXPECT_TRUE(GetPresenceStatePicture(8).empty());
    EXPECT_EQ(GetPresenceStatePicture(kStateOnThePhone), "Icon.Status.Phone.png");
    EXPECT_EQ(GetPresenceStatePicture(kStateBeRightBack), "Icon.Status.BeBack.png");

    // Names match exactly, case and blanks included: "busy" and "Busy " count as unknown, and
    // unknown or empty text gives online, not offline.
    struct Case {
        const char* name;
        ContactState state;
    } cases[] = {{"busy", kStateOnline},    {"Busy ", kStateOnline},     {"", kStateOnline},
                 {"Busy", kStateBusy},      {"on the phone", kStateOnline}, {"Invisible", kStateInvisible},
                 {"Offline", kStateOffline}};
    for (const Case& c : cases)
        EXPECT_EQ(GetPresenceState(c.name), c.state) << "'" << c.name << "'";
}

TEST(PresenceStates, ReceivedPresence)
{
    // The online flag decides first: offline with the note "Busy" stays offline. When online, a
    // note that names a state selects it, and other text such as "at the beach" gives plain
    // online.
    struct Case {
        bool online;
        const char* note;
        ContactState state;
    } cases[] = {{true, "Invisible", kStateInvisible}, {false, "Busy", kStateOffline}, {true, "Away", kStateAway},
                 {true, "at the beach", kStateOnline},   {false, "", kStateOffline},     {true, "", kStateOnline}};
    for (const Case& c : cases)
        EXPECT_EQ(GetPeerPresence(c.online, c.note), c.state) << c.online << " '" << c.note << "'";
}

TEST(PresenceStates, TheChoosersOrder)
{
    // Kept in a variable so that begin() and end() below come from the same object.
    const auto order = GetStatusMenuOrder();
    // Separators are entries of the list itself, so their places are checked along with the
    // states.
    EXPECT_EQ(std::vector<long>(order.begin(), order.end()),
              (std::vector<long>{kStateOnline, kStatusSeparator, kStateOffline, kStateInvisible, kStatusSeparator,
                                 kStateAway, kStateBusy, kStateOnThePhone, kStateOutToLunch, kStateBeRightBack}));
}

}  // namespace
