// The modem table T.30 chooses from and falls back along: each entry pairs
// the training-check and page modes of one rate with the DIS and DCS bits
// that name it.
#pragma once

// Entries, fastest first; a terminating entry follows them.
constexpr int T30_MODE_ENTRIES = 8;

struct t30_mode_entry {
    int tcf_mode;   // fax_mode_id of the training check; FAX_MODE_NIL ends the table
    int page_mode;  // fax_mode_id of page data
    int dis_mask;   // DIS bits 11-14 (bit 11 most significant) that offer the modem
    int dcs_code;   // DCS bits 11-14 that select this rate
    int bit_rate;
    int enabled;
};

// A copy of the table for one T.30 context, every entry whose training
// mode is valid enabled (all eight).
void t30_modes_init(t30_mode_entry table[T30_MODE_ENTRIES + 1]);
// The first enabled entry at or after `from` whose DCS code is `code`; -1 when none.
int t30_modes_find_dcs(const t30_mode_entry table[T30_MODE_ENTRIES + 1], int from, int code);
// The first enabled entry at or after `from` that the DIS rate bits offer; -1 when none.
int t30_modes_find_dis(const t30_mode_entry table[T30_MODE_ENTRIES + 1], int from, int dis_rates);
