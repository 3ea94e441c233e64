// T.38 IFP packets: indicator and data packets in the ASN.1 aligned packed encoding.
#pragma once

#include <cstdint>

#include "fax/fax_log.h"

// Indicators (ITU-T T.38); 16 and above are extension values.
enum t38_ifp_indicator {
    T38_IFP_IND_NO_SIGNAL = 0,
    T38_IFP_IND_CNG = 1,
    T38_IFP_IND_CED = 2,
    T38_IFP_IND_V21_PREAMBLE = 3,
    T38_IFP_IND_V27TER_2400_TRAINING = 4,
    T38_IFP_IND_V27TER_4800_TRAINING = 5,
    T38_IFP_IND_V29_7200_TRAINING = 6,
    T38_IFP_IND_V29_9600_TRAINING = 7,
    T38_IFP_IND_V17_7200_SHORT_TRAINING = 8,
    T38_IFP_IND_V17_7200_LONG_TRAINING = 9,
    T38_IFP_IND_V17_9600_SHORT_TRAINING = 10,
    T38_IFP_IND_V17_9600_LONG_TRAINING = 11,
    T38_IFP_IND_V17_12000_SHORT_TRAINING = 12,
    T38_IFP_IND_V17_12000_LONG_TRAINING = 13,
    T38_IFP_IND_V17_14400_SHORT_TRAINING = 14,
    T38_IFP_IND_V17_14400_LONG_TRAINING = 15,
    T38_IFP_IND_V8_ANSAM = 16,
    T38_IFP_IND_V8_SIGNAL = 17,
    T38_IFP_IND_V34_CNTL_CHANNEL_1200 = 18,
    T38_IFP_IND_V34_PRI_CHANNEL = 19,
    T38_IFP_IND_V34_CC_RETRAIN = 20,
    T38_IFP_IND_V33_12000_TRAINING = 21,
    T38_IFP_IND_V33_14400_TRAINING = 22,
};

// Data types; 9 and above are extension values.
enum t38_ifp_data_type {
    T38_IFP_DATA_V21 = 0,
    T38_IFP_DATA_V27TER_2400 = 1,
    T38_IFP_DATA_V27TER_4800 = 2,
    T38_IFP_DATA_V29_7200 = 3,
    T38_IFP_DATA_V29_9600 = 4,
    T38_IFP_DATA_V17_7200 = 5,
    T38_IFP_DATA_V17_9600 = 6,
    T38_IFP_DATA_V17_12000 = 7,
    T38_IFP_DATA_V17_14400 = 8,
    T38_IFP_DATA_V8 = 9,
    T38_IFP_DATA_V34_PRI_RATE = 10,
    T38_IFP_DATA_V34_CC_1200 = 11,
    T38_IFP_DATA_V34_PRI_CH = 12,
    T38_IFP_DATA_V33_12000 = 13,
    T38_IFP_DATA_V33_14400 = 14,
};

// Field types; 8 and above exist only in the extensible encoding.
enum t38_ifp_field_type {
    T38_IFP_FIELD_HDLC_DATA = 0,
    T38_IFP_FIELD_HDLC_SIG_END = 1,
    T38_IFP_FIELD_HDLC_FCS_OK = 2,
    T38_IFP_FIELD_HDLC_FCS_BAD = 3,
    T38_IFP_FIELD_HDLC_FCS_OK_SIG_END = 4,
    T38_IFP_FIELD_HDLC_FCS_BAD_SIG_END = 5,
    T38_IFP_FIELD_T4_NON_ECM_DATA = 6,
    T38_IFP_FIELD_T4_NON_ECM_SIG_END = 7,
    T38_IFP_FIELD_CM_MESSAGE = 8,
    T38_IFP_FIELD_JM_MESSAGE = 9,
    T38_IFP_FIELD_CI_MESSAGE = 10,
    T38_IFP_FIELD_V34RATE = 11,
};

// Room for one data packet being built, and the longest packet sent: small
// enough for any peer's T38FaxMaxDatagram and for the redundancy that repeats it.
constexpr int T38_IFP_TX_BUFFER = 216;
constexpr int T38_IFP_MAX_PACKET = 208;

using t38_ifp_tx_func = int (*)(void* user, const uint8_t* octets, int length);
// `field` is null and `length` 0 for a field without data.
using t38_ifp_data_handler = int (*)(void* user, uint16_t seq, int data_type, int field_type, const uint8_t* field,
                                     int length);
using t38_ifp_indicator_handler = int (*)(void* user, uint16_t seq, int indicator);
using t38_ifp_missing_handler = int (*)(void* user, uint16_t seq);

// One per fax stream, used on that stream's thread only; no lock.
struct t38_ifp_state {
    uint16_t rx_expected;  // the number after the last packet accepted
    int rx_started;        // 0 until the first packet
    void* rx_user;
    void* tx_user;
    int version0;          // 1: three-bit field types of T.38 version 0
    t38_ifp_tx_func tx;
    t38_ifp_data_handler data_handler;
    t38_ifp_indicator_handler indicator_handler;
    t38_ifp_missing_handler missing_handler;
    fax_log* log;
};

// Clears the state and installs handlers that only log; both user pointers
// point at the state itself. 0, or -1 when the log cannot be created.
int t38_ifp_init(t38_ifp_state* s, fax_log_func log_func, int version0);
// A null handler keeps the default.
void t38_ifp_set_handlers(t38_ifp_state* s, t38_ifp_data_handler data, t38_ifp_indicator_handler indicator,
                          t38_ifp_missing_handler missing);
void t38_ifp_set_rx_user(t38_ifp_state* s, void* user);
void t38_ifp_set_tx_user(t38_ifp_state* s, void* user);
void t38_ifp_set_tx(t38_ifp_state* s, t38_ifp_tx_func tx);

// Decodes one packet delivered in order by UDPTL; 0 accepted or ignored (late
// or repeated), -1 malformed.
int t38_ifp_rx(t38_ifp_state* s, uint16_t seq, const uint8_t* octets, int length);
// The send function's result, or -1 when the value cannot be encoded.
int t38_ifp_tx_indicator(t38_ifp_state* s, int indicator);
int t38_ifp_tx_data(t38_ifp_state* s, int data_type, int field_type, const uint8_t* octets, int length);
void t38_ifp_free(t38_ifp_state* s);
