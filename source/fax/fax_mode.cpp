// Fax modem modes.
#include "fax/fax_mode.h"

namespace {

struct ModeEntry {
    const char* name;
    int bitRate;
    int trainingMs;
};

constexpr ModeEntry kModes[] = {
    {"V.21", 300, 0},
    {"V.27ter/2400bps", 2400, 1158},
    {"V.27ter/4800bps", 4800, 923},
    {"V.29/4800bps", 4800, 253},
    {"V.29/7200bps", 7200, 253},
    {"V.29/9600bps", 9600, 253},
    {"V.17/7200bps/long", 7200, 1393},
    {"V.17/7200bps/short", 7200, 142},
    {"V.17/9600bps/long", 9600, 1393},
    {"V.17/9600bps/short", 9600, 142},
    {"V.17/12000bps/long", 12000, 1393},
    {"V.17/12000bps/short", 12000, 142},
    {"V.17/14400bps/long", 14400, 1393},
    {"V.17/14400bps/short", 14400, 142},
};
static_assert(sizeof kModes / sizeof kModes[0] == FAX_MODE_NIL);

bool IsV17Long(int mode)
{
    return mode >= FAX_MODE_V17_7200_LONG && mode <= FAX_MODE_V17_14400_SHORT && (mode % 2) == 0;
}

bool IsV17Short(int mode)
{
    return mode >= FAX_MODE_V17_7200_LONG && mode <= FAX_MODE_V17_14400_SHORT && (mode % 2) == 1;
}

}  // namespace

int fax_mode_valid(int mode)
{
    return mode >= 0 && mode < FAX_MODE_NIL;
}

const char* fax_mode_name(int mode)
{
    return fax_mode_valid(mode) ? kModes[mode].name : "NIL!!!";
}

int fax_mode_bit_rate(int mode)
{
    return fax_mode_valid(mode) ? kModes[mode].bitRate : 0;
}

int fax_mode_training_ms(int mode)
{
    return fax_mode_valid(mode) ? kModes[mode].trainingMs : 0;
}

int fax_mode_long_to_short(int mode)
{
    if (!fax_mode_valid(mode))
        return FAX_MODE_NIL;
    return IsV17Long(mode) ? mode + 1 : mode;
}

int fax_mode_short_to_long(int mode)
{
    if (!fax_mode_valid(mode))
        return FAX_MODE_NIL;
    return IsV17Short(mode) ? mode - 1 : mode;
}
