// Fax modem modes: the number that names each modulation, with its name, rate
// and training time.
#pragma once

enum fax_mode_id {
    FAX_MODE_V21 = 0,
    FAX_MODE_V27TER_2400 = 1,
    FAX_MODE_V27TER_4800 = 2,
    FAX_MODE_V29_4800 = 3,
    FAX_MODE_V29_7200 = 4,
    FAX_MODE_V29_9600 = 5,
    FAX_MODE_V17_7200_LONG = 6,
    FAX_MODE_V17_7200_SHORT = 7,
    FAX_MODE_V17_9600_LONG = 8,
    FAX_MODE_V17_9600_SHORT = 9,
    FAX_MODE_V17_12000_LONG = 10,
    FAX_MODE_V17_12000_SHORT = 11,
    FAX_MODE_V17_14400_LONG = 12,
    FAX_MODE_V17_14400_SHORT = 13,
    FAX_MODE_NIL = 14,  // end of a mode table; every value above 13 is invalid
};

// Pure functions; an invalid mode gives "NIL!!!", 0 or FAX_MODE_NIL.
const char* fax_mode_name(int mode);
int fax_mode_valid(int mode);
int fax_mode_bit_rate(int mode);
int fax_mode_training_ms(int mode);
// V.17 long training to the short one of the same rate, and back; other valid
// modes stay as they are.
int fax_mode_long_to_short(int mode);
int fax_mode_short_to_long(int mode);
