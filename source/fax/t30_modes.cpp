// The T.30 modem table.
#include "fax/t30_modes.h"

#include "fax/fax_mode.h"

namespace {

constexpr int kV17 = 0x1;
constexpr int kV27ter = 0x4;
constexpr int kV29 = 0x8;

constexpr t30_mode_entry kModes[T30_MODE_ENTRIES + 1] = {
    {FAX_MODE_V17_14400_LONG, FAX_MODE_V17_14400_SHORT, kV17, 0x1, 14400, 0},
    {FAX_MODE_V17_12000_LONG, FAX_MODE_V17_12000_SHORT, kV17, 0x5, 12000, 0},
    {FAX_MODE_V17_9600_LONG, FAX_MODE_V17_9600_SHORT, kV17, 0x9, 9600, 0},
    {FAX_MODE_V17_7200_LONG, FAX_MODE_V17_7200_SHORT, kV17, 0xD, 7200, 0},
    {FAX_MODE_V29_9600, FAX_MODE_V29_9600, kV29, 0x8, 9600, 0},
    {FAX_MODE_V29_7200, FAX_MODE_V29_7200, kV29, 0xC, 7200, 0},
    {FAX_MODE_V27TER_4800, FAX_MODE_V27TER_4800, kV27ter, 0x4, 4800, 0},
    {FAX_MODE_V27TER_2400, FAX_MODE_V27TER_2400, kV27ter, 0x0, 2400, 0},
    {FAX_MODE_NIL, FAX_MODE_NIL, 0, 0, 0, 0},
};

}  // namespace

void t30_modes_init(t30_mode_entry table[T30_MODE_ENTRIES + 1])
{
    for (int i = 0; i <= T30_MODE_ENTRIES; ++i) {
        table[i] = kModes[i];
        table[i].enabled = fax_mode_valid(table[i].tcf_mode);
    }
}

int t30_modes_find_dcs(const t30_mode_entry table[T30_MODE_ENTRIES + 1], int from, int code)
{
    for (int i = from < 0 ? 0 : from; i < T30_MODE_ENTRIES && table[i].tcf_mode != FAX_MODE_NIL; ++i)
        if (table[i].enabled && table[i].dcs_code == code)
            return i;
    return -1;
}

int t30_modes_find_dis(const t30_mode_entry table[T30_MODE_ENTRIES + 1], int from, int dis_rates)
{
    for (int i = from < 0 ? 0 : from; i < T30_MODE_ENTRIES && table[i].tcf_mode != FAX_MODE_NIL; ++i)
        if (table[i].enabled && (table[i].dis_mask & dis_rates) != 0)
            return i;
    return -1;
}
