/* The C types the engine shares with the callers of its table: engine
 * handles, return codes, event ids and the callback table that events come
 * back on. The engine's own folders use these; the table itself is declared
 * in api/call_manager_api.h, which includes this file. */
#ifndef KQ_ENGINE_TYPES_H
#define KQ_ENGINE_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One process-wide counter names every object the table hands out.
 * All bits set (-1) is never a valid handle: it stands for "no object". */
typedef uint64_t EngineHandle;
/* The cast wraps -1 to the largest 64-bit value, 0xFFFFFFFFFFFFFFFF. The type is unsigned, so a
   test such as handle < 0 is never true; compare with this constant instead. */
#define CM_NO_HANDLE ((EngineHandle)-1)

/* Return codes. */
#define CM_OK 0
/* Both failure codes are negative and CM_OK is 0, so a test for a value below 0 catches either of
   them. */
#define CM_BAD_ARGUMENT (-1)
#define CM_FAILED (-2)

#define CM_API_VERSION 2
#define CM_API_SLOT_COUNT 183
/* Equals the highest event id and the number of function pointers in CallManagerCallbacks. Ids
   start at 1, so a loop over them runs from 1 to 66 inclusive. A new event has to extend the enum,
   the struct and this count together. */
#define CM_CALLBACK_COUNT 66

/* The audio library's device record (PortAudio's PaDeviceInfo); callers that
 * read its fields include <portaudio.h>. */
struct PaDeviceInfo;

/* Transport values of SetUserTransport. */
#define CM_TRANSPORT_UDP 0
/* UDP is 0, so a transport variable that was merely zeroed already means UDP; TCP and TLS have to
   be set explicitly. */
#define CM_TRANSPORT_TCP 1
#define CM_TRANSPORT_TLS 2

/* Protocol values of AddUser. */
#define CM_PROTOCOL_SIP 0
/* SIP is 0 in the same way, so a zeroed protocol value selects SIP. */
#define CM_PROTOCOL_IAX2 1

/* Callback entry ids: entry k of CallManagerCallbacks sits at byte 8k. */
enum CallManagerEventId {
    /* Ids start at 1 because the first 8 bytes of the table hold the version and its padding. With
       8-byte pointers, entry 1 is at byte 8 and entry 2 at byte 16, so an id used as an index
       needs no correction. */
    CM_EV_USER_REGISTERED = 1,
    CM_EV_USER_UNREGISTERED = 2,
    CM_EV_USER_REGISTRATION_ERROR = 3,
    /* Passes a registering flag and a number of seconds where the error event before it passes a
       state and a cause; both are plain ints, so the compiler won't notice if the two are mixed
       up. */
    CM_EV_USER_REGISTRATION_RETRYING = 4,
    CM_EV_MESSAGES_WAITING = 5,
    CM_EV_CALL_CREATED = 6,
    /* Names the account as well as the call, and ends with answerAfter. The later events of a call
       pass the call handle without the account, so a receiver that needs the pairing must keep it
       from here or from CM_EV_CALL_CREATED. */
    CM_EV_INCOMING_CALL = 7,
    CM_EV_CALL_CONNECTED = 8,
    CM_EV_CALL_EARLY_MEDIA = 9,
    CM_EV_CALL_CODEC_CHANGED = 10,
    CM_EV_CALL_RINGING = 11,
    CM_EV_CALL_REJECTED = 12,
    CM_EV_CALL_HELD_BY_REMOTE = 13,
    CM_EV_CALL_RESUMED_BY_REMOTE = 14,
    CM_EV_CALL_HANGUP = 15,
    CM_EV_CALL_TRANSFER_REQUESTED = 16,
    CM_EV_CALL_TRANSFER_SUCCEEDED = 17,
    CM_EV_CALL_TRANSFER_FAILED = 18,
    CM_EV_CALL_DTMF_RECEIVED = 19,
    /* The value is a long result, whereas CM_EV_CALL_DTMF_RECEIVED passes an int key; the two
       entries can't share one function. */
    CM_EV_CALL_DTMF_SENT = 20,
    CM_EV_CALL_CODEC_SELECTED = 21,
    CM_EV_CALL_FAILED = 22,
    /* Unlike CM_EV_INCOMING_CALL it passes no account and no answerAfter, so its first argument is
       the call itself. */
    CM_EV_INCOMING_CALL_UNKNOWN_USER = 23,
    CM_EV_CALL_URL_RECEIVED = 24,
    CM_EV_CALL_TEXT_RECEIVED = 25,
    CM_EV_CALL_REDIRECTED = 26,
    /* The one entry with a plain long ahead of its handles. The replaced call comes before the new
       one; swapping them compiles without complaint, since both are EngineHandle. */
    CM_EV_CALL_REPLACED = 27,
    /* The conference comes first and the call second, both as EngineHandle, so the compiler can't
       catch a swap. */
    CM_EV_CONFERENCE_CALL_REMOVED = 28,
    CM_EV_RECORDING_FINISHED = 29,
    CM_EV_PLAYBACK_FINISHED = 30,
    CM_EV_STUN_DISCOVERY_FINISHED = 31,
    /* Carries an untyped handler pointer and one long that is either a port or a result, as its
       parameter name says. */
    CM_EV_STUN_PORT_READY = 32,
    /* A reserved id still owns a slot and a signature. Dropping it would move each later entry
       down by 8 bytes: entry 34 sits at 8 * 34 = 272 and would land at 264, where entry 33
       belongs. */
    CM_EV_RESERVED_33 = 33,
    CM_EV_FAX_OFFERED = 34,
    CM_EV_FAX_OFFER_SENT = 35,
    CM_EV_FAX_STARTED = 36,
    /* Kept for the same reason as id 33, but its entry takes a call handle and a long instead of a
       text. */
    CM_EV_RESERVED_37 = 37,
    CM_EV_FAX_PAGE_STARTED = 38,
    CM_EV_FAX_ERROR = 39,
    CM_EV_FAX_FINISHED = 40,
    /* From here the handle names a document, not a call as in the fax events before it, so it
       can't be looked up among the calls. */
    CM_EV_FAX_DOCUMENT_PROGRESS = 41,
    CM_EV_FAX_DOCUMENT_READY = 42,
    /* Passes the peer and the dialog plus a dialog count. The state change that follows names the
       dialog alone, so the link to its peer has to be remembered from here. */
    CM_EV_PEER_DIALOG_CREATED = 43,
    CM_EV_PEER_DIALOG_STATE_CHANGED = 44,
    CM_EV_PEER_DIALOG_TERMINATED = 45,
    CM_EV_VIDEO_STARTED = 46,
    CM_EV_VIDEO_STOPPED = 47,
    /* The second argument is unused; width and height follow it, and the frame rate is a float
       rather than an int. */
    CM_EV_VIDEO_FORMAT_SELECTED = 48,
    CM_EV_VIDEO_OFFERED = 49,
    CM_EV_SUBSCRIPTION_REQUEST = 50,
    CM_EV_SUBSCRIPTION_TERMINATED = 51,
    CM_EV_CONTACT_STATUS = 52,
    CM_EV_CONTACT_TERMINATED = 53,
    CM_EV_CONTACT_RETRYING = 54,
    CM_EV_PUBLICATION_SUCCEEDED = 55,
    CM_EV_PUBLICATION_RETRYING = 56,
    CM_EV_PUBLICATION_FAILED = 57,
    /* The length comes before the body it belongs to, and the content type before both. The body
       is freed after the entry returns, like the other texts. */
    CM_EV_MESSAGE_RECEIVED = 58,
    CM_EV_MESSAGE_SENT = 59,
    /* Same arguments as CM_EV_MESSAGE_SENT with a cause added at the end; the message handle tells
       which message is meant. */
    CM_EV_MESSAGE_FAILED = 60,
    CM_EV_CONTACT_IS_COMPOSING = 61,
    CM_EV_ERROR = 62,
    /* Levels are doubles, input before output. The handle has a neutral name, so don't assume from
       the signature that it is a call. */
    CM_EV_AUDIO_LEVELS = 63,
    CM_EV_INPUT_VOLUME_CHANGED = 64,
    CM_EV_OUTPUT_VOLUME_CHANGED = 65,
    /* The last id, equal to CM_CALLBACK_COUNT. Its entry starts at byte 8 * 66 = 528, which makes
       the table 536 bytes long with 8-byte pointers. New ids go after it so that existing offsets
       stay put. */
    CM_EV_MIC_BOOST_CHANGED = 66
};

/* Events come back through this table; only ProcessEvents calls it, on the
 * thread that calls ProcessEvents. Texts are freed after the entry returns:
 * copy what you keep. No entry may be NULL. */
typedef struct CallManagerCallbacks {
    /* Must stay the first member: together with the padding it fills the 8 bytes in front of entry
       1. */
    int32_t version;
    /* Spells out the 4 bytes that aligning the first pointer would need anyway, which keeps the
       offset rule visible in the declaration. */
    int32_t reserved_padding;
    /*  1 */ void (*OnUserRegistered)(EngineHandle account, const char* text, int newMessages, int oldMessages);
    /*  2 */ void (*OnUserUnregistered)(EngineHandle account);
    /*  3 */ void (*OnUserRegistrationError)(EngineHandle account, int state, int cause);
    /*  4 */ void (*OnUserRegistrationRetrying)(EngineHandle account, int registering, int seconds);
    /*  5 */ void (*OnMessagesWaiting)(EngineHandle account, int waiting, int newCount, int oldCount, int urgentNew, int urgentOld, const char* accountText);
    /*  6 */ void (*OnCallCreated)(EngineHandle account, EngineHandle call, const char* remoteParty);
    /*  7 */ void (*OnIncomingCall)(EngineHandle account, EngineHandle call, const char* remoteParty, const char* remoteUser, const char* remoteUri, const char* calledUser, int answerAfter);
    /*  8 */ void (*OnCallConnected)(EngineHandle call, int remoteAnswered);
    /*  9 */ void (*OnCallEarlyMedia)(EngineHandle call, int codec);
    /* 10 */ void (*OnCallCodecChanged)(EngineHandle call, int codec);
    /* 11 */ void (*OnCallRinging)(EngineHandle call);
    /* 12 */ void (*OnCallRejected)(EngineHandle call, int cause);
    /* 13 */ void (*OnCallHeldByRemote)(EngineHandle call);
    /* 14 */ void (*OnCallResumedByRemote)(EngineHandle call);
    /* 15 */ void (*OnCallHangup)(EngineHandle call, int cause);
    /* 16 */ void (*OnCallTransferRequested)(EngineHandle call, const char* targetUri, const char* targetName, const char* extra);
    /* 17 */ void (*OnCallTransferSucceeded)(EngineHandle call);
    /* 18 */ void (*OnCallTransferFailed)(EngineHandle call, int cause);
    /* 19 */ void (*OnCallDtmfReceived)(EngineHandle call, int key);
    /* 20 */ void (*OnCallDtmfSent)(EngineHandle call, long result);
    /* 21 */ void (*OnCallCodecSelected)(EngineHandle call, int codec);
    /* 22 */ void (*OnCallFailed)(EngineHandle call, int cause);
    /* 23 */ void (*OnIncomingCallUnknownUser)(EngineHandle call, const char* remoteParty, const char* remoteUser, const char* remoteUri, const char* calledUser);
    /* 24 */ void (*OnCallUrlReceived)(EngineHandle call, const char* url);
    /* 25 */ void (*OnCallTextReceived)(EngineHandle call, const char* text);
    /* 26 */ void (*OnCallRedirected)(EngineHandle call, const char* contactUri, const char* user, const char* host);
    /* 27 */ void (*OnCallReplaced)(long flag, EngineHandle replacedCall, EngineHandle newCall, const char* remoteParty, const char* remoteUser, const char* remoteUri);
    /* 28 */ void (*OnConferenceCallRemoved)(EngineHandle conference, EngineHandle call);
    /* 29 */ void (*OnRecordingFinished)(EngineHandle recording);
    /* 30 */ void (*OnPlaybackFinished)(EngineHandle sound);
    /* 31 */ void (*OnStunDiscoveryFinished)(EngineHandle stunServer, int result);
    /* 32 */ void (*OnStunPortReady)(EngineHandle account, EngineHandle call, void* handler, long portOrResult);
    /* 33 */ void (*OnReserved33)(const char* text);
    /* 34 */ void (*OnFaxOffered)(EngineHandle call);
    /* 35 */ void (*OnFaxOfferSent)(EngineHandle call);
    /* 36 */ void (*OnFaxStarted)(EngineHandle call);
    /* 37 */ void (*OnReserved37)(EngineHandle call, long value);
    /* 38 */ void (*OnFaxPageStarted)(EngineHandle call);
    /* 39 */ void (*OnFaxError)(EngineHandle call, int code);
    /* 40 */ void (*OnFaxFinished)(EngineHandle call);
    /* 41 */ void (*OnFaxDocumentProgress)(EngineHandle document, long value, long data);
    /* 42 */ void (*OnFaxDocumentReady)(EngineHandle document, void* result, int value1, int value2, int value3);
    /* 43 */ void (*OnPeerDialogCreated)(EngineHandle peer, EngineHandle dialog, const char* dialogId, int dialogCount);
    /* 44 */ void (*OnPeerDialogStateChanged)(EngineHandle dialog, int state);
    /* 45 */ void (*OnPeerDialogTerminated)(EngineHandle peer, EngineHandle dialog, int dialogCount);
    /* 46 */ void (*OnVideoStarted)(EngineHandle call, void* videoStream, int payloadType);
    /* 47 */ void (*OnVideoStopped)(EngineHandle call, void* videoStream);
    /* 48 */ void (*OnVideoFormatSelected)(EngineHandle call, int unused, int width, int height, float frameRate);
    /* 49 */ void (*OnVideoOffered)(EngineHandle call);
    /* 50 */ void (*OnSubscriptionRequest)(EngineHandle account, EngineHandle subscriber, const char* user, const char* displayName, const char* host);
    /* 51 */ void (*OnSubscriptionTerminated)(EngineHandle account, EngineHandle subscriber, const char* text);
    /* 52 */ void (*OnContactStatus)(EngineHandle account, EngineHandle contact, int status, const char* note);
    /* 53 */ void (*OnContactTerminated)(EngineHandle account, EngineHandle contact, int code, const char* text);
    /* 54 */ void (*OnContactRetrying)(EngineHandle account, EngineHandle contact);
    /* 55 */ void (*OnPublicationSucceeded)(EngineHandle account);
    /* 56 */ void (*OnPublicationRetrying)(EngineHandle account);
    /* 57 */ void (*OnPublicationFailed)(EngineHandle account);
    /* 58 */ void (*OnMessageReceived)(EngineHandle account, EngineHandle contact, const char* fromAddress, const char* fromName, const char* contentType, int bodyLength, const char* body);
    /* 59 */ void (*OnMessageSent)(EngineHandle account, EngineHandle contact, EngineHandle message, int textLength, const char* text);
    /* 60 */ void (*OnMessageFailed)(EngineHandle account, EngineHandle contact, EngineHandle message, int textLength, const char* text, int cause);
    /* 61 */ void (*OnContactIsComposing)(EngineHandle account, EngineHandle contact, const char* fromAddress, const char* fromName, int state, const char* lastActive, const char* contentType);
    /* 62 */ void (*OnError)(int code, const char* text);
    /* 63 */ void (*OnAudioLevels)(EngineHandle handle, double inputDb, double outputDb);
    /* 64 */ void (*OnInputVolumeChanged)(int unused, double volume);
    /* 65 */ void (*OnOutputVolumeChanged)(int unused, double volume);
    /* 66 */ void (*OnMicBoostChanged)(int unused, int boost);
} CallManagerCallbacks;

/* A C function pointer carries no state of its own, so whatever the function works on has to be
   reached through userData. */
typedef long (*CallManagerCustomEventFn)(void* userData);
/* None of the four ExtEc functions takes a context argument, so any state they share must live
   outside their parameters. */
typedef int (*CallManagerExtEcInitFn)(void);
typedef int (*CallManagerExtEcVersionFn)(void);
/* The samples are not const, so the function can change the buffer in place. */
typedef int (*CallManagerExtEcBlockFn)(int16_t* samples, int count);
typedef void (*CallManagerExtEcCloseFn)(void);
/* Receives each decoded picture of a video call on the stream's display
 * thread: YUV 4:2:0 planes with their line sizes, valid only during the call. */
typedef void (*CallManagerVideoFrameFn)(EngineHandle call, void* videoStream, int width, int height,
                                        const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                        int yLineSize, int uLineSize, int vLineSize);

#ifdef __cplusplus
}
#endif

#endif
