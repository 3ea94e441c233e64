// The protocol of an account or an account template.
#pragma once

// Stored as its number ("tech").
enum AccountTech : long {
    kTechSip = 0,
    kTechIax = 1,
    // A template that names none: either protocol will do.
    kTechAny = 255,
};
