// A person's presence state, as contacts report it and as the user sets their own.
#pragma once

// Stored as its number ("state" of the profile); 2 and above count as online.
enum ContactState : long {
    kStateOffline = 0,
    kStateInvisible = 1,
    kStateOnline = 2,
    kStateAway = 3,
    kStateBusy = 4,
    kStateOnThePhone = 5,
    kStateOutToLunch = 6,
    kStateBeRightBack = 7,
};
