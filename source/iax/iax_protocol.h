// IAX2 wire numbers: frame types, subclasses, commands, element numbers and header sizes.
#pragma once

#include <cstddef>
#include <cstdint>

// The well-known IAX2 port, used when the owner or a dial text names none.
constexpr int IAX_DEFAULT_PORT = 4569;

constexpr size_t IAX_FULL_HEADER_LEN = 12;
constexpr size_t IAX_MINI_HEADER_LEN = 4;
// The largest datagram read; UDP carries no more.
constexpr size_t IAX_MAX_DATAGRAM = 65536;

// Top bit of the first header word: full frame; of the second: retransmission.
constexpr uint16_t IAX_FLAG_FULL = 0x8000;
constexpr uint16_t IAX_FLAG_RETRANS = 0x8000;
constexpr uint16_t IAX_CALLNO_MASK = 0x7fff;
constexpr int IAX_MAX_CALLNO = 32767;

// Frame types (header byte 10).
enum : int {
    IAX_FRAME_DTMF = 1,
    IAX_FRAME_VOICE = 2,
    IAX_FRAME_VIDEO = 3,
    IAX_FRAME_CONTROL = 4,
    IAX_FRAME_NULL = 5,
    IAX_FRAME_IAX = 6,
    IAX_FRAME_TEXT = 7,
    IAX_FRAME_IMAGE = 8,
    IAX_FRAME_HTML = 9,
    IAX_FRAME_CNG = 10,
};

// Control subclasses (frame type 4).
enum : int {
    IAX_CONTROL_HANGUP = 1,
    IAX_CONTROL_RINGING = 3,
    IAX_CONTROL_ANSWER = 4,
    IAX_CONTROL_BUSY = 5,
    IAX_CONTROL_CONGESTION = 8,
    IAX_CONTROL_FLASH = 9,
    IAX_CONTROL_PROGRESS = 14,
    IAX_CONTROL_PROCEEDING = 15,
    IAX_CONTROL_HOLD = 16,
    IAX_CONTROL_UNHOLD = 17,
};

// HTML subclasses (frame type 9).
enum : int {
    IAX_HTML_URL = 1,
    IAX_HTML_LDCOMPLETE = 16,
    IAX_HTML_LINKURL = 18,
    IAX_HTML_UNLINK = 19,
    IAX_HTML_LINKREJECT = 20,
};

// IAX commands (frame type 6).
enum : int {
    IAX_COMMAND_NEW = 1,
    IAX_COMMAND_PING = 2,
    IAX_COMMAND_PONG = 3,
    IAX_COMMAND_ACK = 4,
    IAX_COMMAND_HANGUP = 5,
    IAX_COMMAND_REJECT = 6,
    IAX_COMMAND_ACCEPT = 7,
    IAX_COMMAND_AUTHREQ = 8,
    IAX_COMMAND_AUTHREP = 9,
    IAX_COMMAND_INVAL = 10,
    IAX_COMMAND_LAGRQ = 11,
    IAX_COMMAND_LAGRP = 12,
    IAX_COMMAND_REGREQ = 13,
    IAX_COMMAND_REGAUTH = 14,
    IAX_COMMAND_REGACK = 15,
    IAX_COMMAND_REGREJ = 16,
    IAX_COMMAND_REGREL = 17,
    IAX_COMMAND_VNAK = 18,
    IAX_COMMAND_DPREQ = 19,
    IAX_COMMAND_DPREP = 20,
    IAX_COMMAND_DIAL = 21,
    IAX_COMMAND_TXREQ = 22,
    IAX_COMMAND_TXCNT = 23,
    IAX_COMMAND_TXACC = 24,
    IAX_COMMAND_TXREADY = 25,
    IAX_COMMAND_TXREL = 26,
    IAX_COMMAND_TXREJ = 27,
    IAX_COMMAND_QUELCH = 28,
    IAX_COMMAND_UNQUELCH = 29,
    IAX_COMMAND_POKE = 30,
    IAX_COMMAND_PAGE = 31,
    IAX_COMMAND_MWI = 32,
    IAX_COMMAND_UNSUPPORT = 33,
    IAX_COMMAND_TRANSFER = 34,
    IAX_COMMAND_PROVISION = 35,
    IAX_COMMAND_FWDOWNL = 36,
    IAX_COMMAND_FWDATA = 37,
};

// Information element numbers.
enum : int {
    IAX_IE_CALLED_NUMBER = 1,
    IAX_IE_CALLING_NUMBER = 2,
    IAX_IE_CALLING_ANI = 3,
    IAX_IE_CALLING_NAME = 4,
    IAX_IE_CALLED_CONTEXT = 5,
    IAX_IE_USERNAME = 6,
    IAX_IE_PASSWORD = 7,
    IAX_IE_CAPABILITY = 8,
    IAX_IE_FORMAT = 9,
    IAX_IE_LANGUAGE = 10,
    IAX_IE_VERSION = 11,
    IAX_IE_ADSICPE = 12,
    IAX_IE_DNID = 13,
    IAX_IE_AUTHMETHODS = 14,
    IAX_IE_CHALLENGE = 15,
    IAX_IE_MD5_RESULT = 16,
    IAX_IE_RSA_RESULT = 17,
    IAX_IE_APPARENT_ADDR = 18,
    IAX_IE_REFRESH = 19,
    IAX_IE_DPSTATUS = 20,
    IAX_IE_CALLNO = 21,
    IAX_IE_CAUSE = 22,
    IAX_IE_IAX_UNKNOWN = 23,
    IAX_IE_MSGCOUNT = 24,
    IAX_IE_AUTOANSWER = 25,
    IAX_IE_MUSICONHOLD = 26,
    IAX_IE_TRANSFERID = 27,
    IAX_IE_RDNIS = 28,
    IAX_IE_PROVISIONING = 29,
    IAX_IE_AESPROVISIONING = 30,
    IAX_IE_DATETIME = 31,
    IAX_IE_DEVICETYPE = 32,
    IAX_IE_SERVICEIDENT = 33,
    IAX_IE_FIRMWAREVER = 34,
    IAX_IE_FWBLOCKDESC = 35,
    IAX_IE_FWBLOCKDATA = 36,
    IAX_IE_PROVVER = 37,
    IAX_IE_CALLINGPRES = 38,
    IAX_IE_CALLINGTON = 39,
    IAX_IE_CALLINGTNS = 40,
    IAX_IE_SAMPLINGRATE = 41,
    IAX_IE_CAUSECODE = 42,
    IAX_IE_ENCRYPTION = 43,
    IAX_IE_ENCKEY = 44,
    IAX_IE_CODEC_PREFS = 45,
    IAX_IE_RR_JITTER = 46,
    IAX_IE_RR_LOSS = 47,
    IAX_IE_RR_PKTS = 48,
    IAX_IE_RR_DELAY = 49,
    IAX_IE_RR_DROPPED = 50,
    IAX_IE_RR_OOO = 51,
};

// The size of one APPARENT ADDR element: an IPv4 socket address as kept in memory.
constexpr size_t IAX_APPARENT_ADDR_LEN = 16;
