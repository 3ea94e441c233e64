// IAX2 core events: what iax_poll hands the owner.
#pragma once

#include <cstdint>

#include "iax/iax_ies.h"

struct iax2_session;

enum : int32_t {
    IAX_EV_OTHER = -1,
    IAX_EV_NEW = 0,
    IAX_EV_ACCEPT = 1,
    IAX_EV_HANGUP = 2,
    IAX_EV_REJECT = 3,
    IAX_EV_VOICE = 4,
    IAX_EV_DTMF = 5,
    IAX_EV_TIMEOUT = 6,
    IAX_EV_LAGRQ = 7,
    IAX_EV_LAGRP = 8,
    IAX_EV_RINGING = 9,
    IAX_EV_PING = 10,
    IAX_EV_PONG = 11,
    IAX_EV_BUSY = 12,
    IAX_EV_ANSWER = 13,
    IAX_EV_IMAGE = 14,
    IAX_EV_AUTHREQ = 15,
    IAX_EV_AUTHREP = 16,
    IAX_EV_REGACK = 18,
    IAX_EV_URL = 19,
    IAX_EV_LDCOMPLETE = 20,
    IAX_EV_TRANSFERRED = 21,
    IAX_EV_DPREP = 23,
    IAX_EV_QUELCH = 25,
    IAX_EV_UNQUELCH = 26,
    IAX_EV_UNLINK = 27,
    IAX_EV_LINKREJECT = 28,
    IAX_EV_TEXT = 29,
    IAX_EV_REGREJ = 30,
    IAX_EV_LINKURL = 31,
    IAX_EV_CNG = 32,
    IAX_EV_INVAL = 33,
    IAX_EV_CTRL_HANGUP = 51,
    IAX_EV_FLASH = 52,
    IAX_EV_PROGRESS = 53,
    IAX_EV_PROCEEDING = 54,
    IAX_EV_POKE = 55,
    IAX_EV_TXREJ = 1001,
    IAX_EV_TXREADY = 1003,
};

// Allocated zeroed by the core; the owner frees it with iax_release_event.
struct iax2_event {
    iax2_session* session;
    int32_t type;
    int32_t frame_type;  // 0 for mini frames and time-outs
    uint32_t subclass;   // voice format, DTMF digit, or command / control code
    iax2_ies ies;        // IAX frames only
    uint32_t ts;
    int32_t datalen;
    // The payload copy, one zero byte longer than the payload; null when none.
    unsigned char* data;
};

// An event for `session` with room for `payload` bytes (plus a zero byte), or null.
iax2_event* iax_event_new(iax2_session* session, int32_t type, int payload);
// Frees the event and its data; nothing else.
void iax_event_free(iax2_event* event);
