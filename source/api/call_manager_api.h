/* The engine's only entry point: the table of plain functions the GUI fills
 * once with FillCallManagerApi, and the callback table events come back on.
 *
 * Layout is fixed and shared with every caller: an integer version at byte 0,
 * then slot k (entry k for the callbacks) at byte 8k. Slot numbers never
 * change; the comment on each field gives its number.
 *
 * Conventions of every slot: 0 success, -2 engine not started / unknown handle
 * / operation failed, -1 bad argument; getters return a neutral value
 * (-1, -1.0, 0, 255 or NULL) instead. Texts are NUL-terminated UTF-8. */
#ifndef KQ_CALL_MANAGER_API_H
#define KQ_CALL_MANAGER_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One process-wide counter names every object the table hands out.
 * All bits set (-1) is never a valid handle: it stands for "no object". */
typedef uint64_t EngineHandle;
#define CM_NO_HANDLE ((EngineHandle)-1)

/* Return codes. */
#define CM_OK 0
#define CM_BAD_ARGUMENT (-1)
#define CM_FAILED (-2)

#define CM_API_VERSION 2
#define CM_API_SLOT_COUNT 183
#define CM_CALLBACK_COUNT 66

/* The audio library's device record (PortAudio's PaDeviceInfo); callers that
 * read its fields include <portaudio.h>. */
struct PaDeviceInfo;

/* Transport values of SetUserTransport. */
#define CM_TRANSPORT_UDP 0
#define CM_TRANSPORT_TCP 1
#define CM_TRANSPORT_TLS 2

/* Protocol values of AddUser. */
#define CM_PROTOCOL_SIP 0
#define CM_PROTOCOL_IAX2 1

/* Callback entry ids: entry k of CallManagerCallbacks sits at byte 8k. */
enum CallManagerEventId {
    CM_EV_USER_REGISTERED = 1,
    CM_EV_USER_UNREGISTERED = 2,
    CM_EV_USER_REGISTRATION_ERROR = 3,
    CM_EV_USER_REGISTRATION_RETRYING = 4,
    CM_EV_MESSAGES_WAITING = 5,
    CM_EV_CALL_CREATED = 6,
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
    CM_EV_CALL_DTMF_SENT = 20,
    CM_EV_CALL_CODEC_SELECTED = 21,
    CM_EV_CALL_FAILED = 22,
    CM_EV_INCOMING_CALL_UNKNOWN_USER = 23,
    CM_EV_CALL_URL_RECEIVED = 24,
    CM_EV_CALL_TEXT_RECEIVED = 25,
    CM_EV_CALL_REDIRECTED = 26,
    CM_EV_CALL_REPLACED = 27,
    CM_EV_CONFERENCE_CALL_REMOVED = 28,
    CM_EV_RECORDING_FINISHED = 29,
    CM_EV_PLAYBACK_FINISHED = 30,
    CM_EV_STUN_DISCOVERY_FINISHED = 31,
    CM_EV_STUN_PORT_READY = 32,
    CM_EV_RESERVED_33 = 33,
    CM_EV_FAX_OFFERED = 34,
    CM_EV_FAX_OFFER_SENT = 35,
    CM_EV_FAX_STARTED = 36,
    CM_EV_RESERVED_37 = 37,
    CM_EV_FAX_PAGE_STARTED = 38,
    CM_EV_FAX_ERROR = 39,
    CM_EV_FAX_FINISHED = 40,
    CM_EV_FAX_DOCUMENT_PROGRESS = 41,
    CM_EV_FAX_DOCUMENT_READY = 42,
    CM_EV_PEER_DIALOG_CREATED = 43,
    CM_EV_PEER_DIALOG_STATE_CHANGED = 44,
    CM_EV_PEER_DIALOG_TERMINATED = 45,
    CM_EV_VIDEO_STARTED = 46,
    CM_EV_VIDEO_STOPPED = 47,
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
    CM_EV_MESSAGE_RECEIVED = 58,
    CM_EV_MESSAGE_SENT = 59,
    CM_EV_MESSAGE_FAILED = 60,
    CM_EV_CONTACT_IS_COMPOSING = 61,
    CM_EV_ERROR = 62,
    CM_EV_AUDIO_LEVELS = 63,
    CM_EV_INPUT_VOLUME_CHANGED = 64,
    CM_EV_OUTPUT_VOLUME_CHANGED = 65,
    CM_EV_MIC_BOOST_CHANGED = 66
};

/* Events come back through this table; only ProcessEvents calls it, on the
 * thread that calls ProcessEvents. Texts are freed after the entry returns:
 * copy what you keep. No entry may be NULL. */
typedef struct CallManagerCallbacks {
    int32_t version;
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

typedef long (*CallManagerCustomEventFn)(void* userData);
typedef int (*CallManagerExtEcInitFn)(void);
typedef int (*CallManagerExtEcVersionFn)(void);
typedef int (*CallManagerExtEcBlockFn)(int16_t* samples, int count);
typedef void (*CallManagerExtEcCloseFn)(void);
/* Receives each decoded picture of a video call on the stream's display
 * thread: YUV 4:2:0 planes with their line sizes, valid only during the call. */
typedef void (*CallManagerVideoFrameFn)(EngineHandle call, void* videoStream, int width, int height,
                                        const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                        int yLineSize, int uLineSize, int vLineSize);

/* Two image pointers: the background and footer drawn on fax pages. */
typedef struct FaxOverlayImages {
    const void* background;
    const void* footer;
} FaxOverlayImages;

typedef struct CallManagerApi {
    int32_t version;
    int32_t reserved_padding;
    /*   1 */ const char* (*GetLibraryRevision)(void);
    /*   2 */ const char* (*GetLibraryCommitDate)(void);
    /*   3 */ long (*CreateCallbacks)(int version, CallManagerCallbacks** out);
    /*   4 */ long (*FreeCallbacks)(CallManagerCallbacks* table);
    /*   5 */ long (*InitializeLibrary)(CallManagerCallbacks* callbacks, int sipPort, int iaxPort);
    /*   6 */ long (*ShutdownLibrary)(void);
    /*   7 */ void (*AddCodec)(int codec);
    /*   8 */ long (*ClearCodecs)(void);
    /*   9 */ long (*AddUserCodec)(EngineHandle account, int codec);
    /*  10 */ long (*ClearUserCodecs)(EngineHandle account);
    /*  11 */ EngineHandle (*AddUser)(int protocol, const char* user, const char* password, const char* server, const char* domain, const char* displayName, const char* extra);
    /*  12 */ long (*RemoveUser)(EngineHandle account);
    /*  13 */ long (*RegisterUser)(EngineHandle account);
    /*  14 */ long (*UnregisterUser)(EngineHandle account);
    /*  15 */ long (*ReservedUserEntry)(void* pointer, int value);
    /*  16 */ long (*SetUserFlag)(EngineHandle account, int flag);
    /*  17 */ long (*SetUserTransport)(EngineHandle account, int transport);
    /*  18 */ long (*SetUserAuthName)(EngineHandle account, const char* authName);
    /*  19 */ long (*CallCreate)(EngineHandle account, const char* target, EngineHandle* call);
    /*  20 */ long (*CallRinging)(EngineHandle call);
    /*  21 */ long (*CallAccept)(EngineHandle call);
    /*  22 */ long (*CallReject)(EngineHandle call);
    /*  23 */ long (*CallHold)(EngineHandle call);
    /*  24 */ long (*CallUnhold)(EngineHandle call);
    /*  25 */ long (*CallTransfer)(EngineHandle call, const char* target);
    /*  26 */ long (*CallTransferAttended)(EngineHandle call, EngineHandle otherCall);
    /*  27 */ long (*CallHangup)(EngineHandle call);
    /*  28 */ long (*CallSendDtmf)(EngineHandle call, int key);
    /*  29 */ long (*CallOpenRecording)(EngineHandle call, const char* fileName, int mode);
    /*  30 */ long (*CallStartRecording)(EngineHandle call);
    /*  31 */ long (*CallStopRecording)(EngineHandle call);
    /*  32 */ long (*CallCloseRecording)(EngineHandle call);
    /*  33 */ long (*ReservedCallEntry)(EngineHandle call, int flag);
    /*  34 */ long (*SetInputMute)(EngineHandle call, int mute);
    /*  35 */ long (*SetOutputMute)(EngineHandle call, int mute);
    /*  36 */ long (*SetRtpBasePort)(uint16_t port);
    /*  37 */ long (*SetRtpSessionName)(const char* name);
    /*  38 */ long (*SetSipManagerPointer2)(void* pointer);
    /*  39 */ long (*SetSipManagerPointer1)(void* pointer);
    /*  40 */ long (*SetRtpUserName)(const char* name);
    /*  41 */ long (*SetRtpUrl)(const char* url);
    /*  42 */ long (*SetRtpEmail)(const char* email);
    /*  43 */ long (*SelectInputDevice)(int device);
    /*  44 */ long (*SelectOutputDevice)(int device);
    /*  45 */ long (*SelectRingingDevice)(int device);
    /*  46 */ int (*GetSelectedInputDevice)(void);
    /*  47 */ int (*GetSelectedOutputDevice)(void);
    /*  48 */ int (*GetSelectedRingingDevice)(void);
    /*  49 */ int (*GetAudioDeviceCount)(void);
    /*  50 */ int (*GetAudioDefaultInput)(void);
    /*  51 */ int (*GetAudioDefaultOutput)(void);
    /*  52 */ const struct PaDeviceInfo* (*GetAudioDeviceInfo)(int device);
    /*  53 */ int (*GetAudioDeviceDirection)(const struct PaDeviceInfo* info);
    /*  54 */ void (*GenerateDtmfTone)(unsigned int key, uint16_t milliseconds, int16_t* samples);
    /*  55 */ void (*GenerateDualTone)(uint16_t firstHz, uint16_t secondHz, int16_t* samples, uint16_t count);
    /*  56 */ void (*ProcessEvents)(void);
    /*  57 */ long (*AddStunServer)(EngineHandle* stunServer);
    /*  58 */ long (*RemoveStunServer)(EngineHandle stunServer);
    /*  59 */ long (*SetUserStunServer)(EngineHandle stunServer, EngineHandle account);
    /*  60 */ long (*SetDefaultStunServer)(EngineHandle stunServer);
    /*  61 */ long (*SetStunServerHost)(EngineHandle stunServer, const char* host);
    /*  62 */ long (*SetStunServerPort)(EngineHandle stunServer, int port);
    /*  63 */ long (*SetStunRefreshInterval)(EngineHandle stunServer, int seconds);
    /*  64 */ long (*ResolveStunServer)(EngineHandle stunServer);
    /*  65 */ long (*StopUsingStun)(EngineHandle stunServer);
    /*  66 */ const char* (*GetStunServerHost)(EngineHandle stunServer);
    /*  67 */ uint16_t (*GetStunServerPort)(EngineHandle stunServer);
    /*  68 */ long (*GetStunMappedAddress)(EngineHandle stunServer);
    /*  69 */ uint16_t (*GetStunMappedPort)(EngineHandle stunServer);
    /*  70 */ int (*GetStunNatType)(EngineHandle stunServer);
    /*  71 */ int (*IsStunActive)(EngineHandle stunServer);
    /*  72 */ int (*GetStunMappedValid)(EngineHandle stunServer);
    /*  73 */ long (*AddStunPort)(EngineHandle account, void* handler);
    /*  74 */ EngineHandle (*CreateSound)(const int16_t* samples, uint32_t byteCount, int channels, int rate, int loop, int repeat);
    /*  75 */ long (*PlaySound)(EngineHandle sound, int table);
    /*  76 */ long (*StopSound)(EngineHandle sound, int table);
    /*  77 */ long (*DeleteSound)(EngineHandle sound);
    /*  78 */ double (*SetVolumeChangeThreshold)(double threshold);
    /*  79 */ double (*GetVolumeChangeThreshold)(void);
    /*  80 */ long (*SetInputVolume)(double volume);
    /*  81 */ long (*SetOutputVolume)(double volume);
    /*  82 */ long (*EnableMicBoost)(int enable);
    /*  83 */ double (*GetInputVolume)(void);
    /*  84 */ double (*GetOutputVolume)(void);
    /*  85 */ int (*GetMicBoost)(void);
    /*  86 */ long (*EnableEchoCancellation)(int enable);
    /*  87 */ EngineHandle (*CreateConference)(uint8_t inputDevice, uint8_t outputDevice);
    /*  88 */ long (*DeleteConference)(EngineHandle conference);
    /*  89 */ long (*StartConference)(EngineHandle conference);
    /*  90 */ long (*StopConference)(EngineHandle conference);
    /*  91 */ long (*HoldConference)(EngineHandle conference);
    /*  92 */ long (*UnholdConference)(EngineHandle conference);
    /*  93 */ long (*ConferenceAddCall)(EngineHandle conference, EngineHandle call);
    /*  94 */ long (*ConferenceRemoveCall)(EngineHandle conference, EngineHandle call);
    /*  95 */ long (*ConferenceMuteCall)(EngineHandle conference, EngineHandle call);
    /*  96 */ long (*ConferenceUnmuteCall)(EngineHandle conference, EngineHandle call);
    /*  97 */ long (*SetConferenceOutputDevice)(EngineHandle conference, uint8_t device);
    /*  98 */ long (*SetConferenceInputDevice)(EngineHandle conference, uint8_t device);
    /*  99 */ int (*ConferenceHasCall)(EngineHandle call, EngineHandle conference);
    /* 100 */ long (*GetConferenceCallCount)(EngineHandle conference, uint8_t* count);
    /* 101 */ int (*GetSipPort)(void);
    /* 102 */ long (*EnableAudioEnhancement)(int enable);
    /* 103 */ long (*SetExtECInitCallback)(CallManagerExtEcInitFn fn);
    /* 104 */ long (*SetExtECVersionCallback)(CallManagerExtEcVersionFn fn);
    /* 105 */ long (*SetExtECSpeakerCallback)(CallManagerExtEcBlockFn fn);
    /* 106 */ long (*SetExtECMicCallback)(CallManagerExtEcBlockFn fn);
    /* 107 */ long (*SetExtECCloseCallback)(CallManagerExtEcCloseFn fn);
    /* 108 */ long (*ReservedAudioEntry1)(void);
    /* 109 */ long (*ReservedAudioEntry2)(void);
    /* 110 */ long (*ReservedAudioEntry3)(void);
    /* 111 */ long (*ReopenAudioDevices)(void);
    /* 112 */ long (*SetIaxUserEncryption)(EngineHandle account, int value);
    /* 113 */ long (*SetTcpPort)(int port);
    /* 114 */ long (*SetTlsPort)(int port);
    /* 115 */ long (*OpenLogFile)(const char* path);
    /* 116 */ long (*DisableLogging)(void);
    /* 117 */ long (*SetFaxEnabled)(int enable);
    /* 118 */ long (*SetFaxOverlay)(EngineHandle account, const void* data);
    /* 119 */ long (*CallAcceptFax)(EngineHandle call, const char* fileName, int mode);
    /* 120 */ long (*CallRejectFax)(EngineHandle call);
    /* 121 */ long (*CallCreateFax)(EngineHandle account, const char* target, EngineHandle document, EngineHandle* call);
    /* 122 */ long (*ConvertFaxDocument)(const char* fileName, EngineHandle* document, int mode, float scale1, float scale2);
    /* 123 */ long (*CancelFaxConversion)(EngineHandle document);
    /* 124 */ long (*WriteLog)(const char* text);
    /* 125 */ long (*CallAcceptTransferRequest)(EngineHandle call, EngineHandle* newCall);
    /* 126 */ long (*CallRejectTransferRequest)(EngineHandle call);
    /* 127 */ long (*AddPeer)(EngineHandle account, const char* user, const char* host, EngineHandle* peer);
    /* 128 */ long (*RemovePeer)(EngineHandle peer);
    /* 129 */ long (*SetUserDtmfMode)(EngineHandle account, int mode);
    /* 130 */ long (*SetUserSrtpMode)(EngineHandle account, int mode);
    /* 131 */ long (*SetMediaDscp)(int dscp);
    /* 132 */ long (*SetSignalDscp)(int dscp);
    /* 133 */ long (*SetApplicationName)(const char* name);
    /* 134 */ long (*SetUserRegisterExpiry)(EngineHandle account, int seconds);
    /* 135 */ long (*StartMwi)(EngineHandle account, int value);
    /* 136 */ long (*GetFaxDocumentInfo)(const char* path, char* name, int nameSize, int* pageCount);
    /* 137 */ long (*SendVideoFrame)(void* videoStream, const void* data, int size);
    /* 138 */ long (*CallCreateWithVideo)(EngineHandle account, const char* target, EngineHandle* call);
    /* 139 */ long (*SetVideoBitRate)(int bitsPerSecond);
    /* 140 */ long (*AddCifResolution)(int width, int height, float frameRate);
    /* 141 */ long (*ClearCifResolutions)(void);
    /* 142 */ long (*SetVideoFrameCallback)(CallManagerVideoFrameFn fn);
    /* 143 */ long (*CallEnableVideo)(EngineHandle call);
    /* 144 */ long (*CallDisableVideo)(EngineHandle call);
    /* 145 */ long (*EndServerSubscription)(EngineHandle subscriber, int flag, const char* unused);
    /* 146 */ long (*SubscriptionAccept)(EngineHandle subscriber, int status, const char* note);
    /* 147 */ long (*AddContact)(EngineHandle account, const char* user, EngineHandle* contact, int value, int unused);
    /* 148 */ long (*RemoveContact)(EngineHandle contact);
    /* 149 */ long (*RefreshContact)(EngineHandle contact);
    /* 150 */ long (*PublishStatus)(EngineHandle account, int value1, const char* status, int value2);
    /* 151 */ long (*StopPresencePublication)(EngineHandle account);
    /* 152 */ long (*SendPagerMessage)(EngineHandle contact, int length, const char* text, EngineHandle* message);
    /* 153 */ long (*SetMessageComposingState)(EngineHandle contact, int state);
    /* 154 */ long (*CreateRecording)(int milliseconds, EngineHandle* recording);
    /* 155 */ long (*StartRecording)(EngineHandle recording);
    /* 156 */ long (*StopRecording)(EngineHandle recording);
    /* 157 */ long (*GetRecordingData)(EngineHandle recording, const int16_t** samples, int* count);
    /* 158 */ long (*PlayRecording)(EngineHandle recording, EngineHandle* sound);
    /* 159 */ long (*DeleteRecording)(EngineHandle recording);
    /* 160 */ long (*AddCertificates)(const char* path);
    /* 161 */ long (*AddCertificatesFromBuffer)(const char* pem, int size);
    /* 162 */ long (*SetUserRport)(EngineHandle account, int enable);
    /* 163 */ long (*SetUserRportForMedia)(EngineHandle account, int enable);
    /* 164 */ long (*ResetDns)(void);
    /* 165 */ long (*StartPlaybackAsInput)(EngineHandle sound, int monitorTable);
    /* 166 */ long (*StopPlaybackAsInput)(void);
    /* 167 */ long (*PostCustomEvent)(CallManagerCustomEventFn fn, void* userData);
    /* 168 */ long (*SetUserKeepAlive)(EngineHandle account, int seconds);
    /* 169 */ long (*SetUserPresenceWatcher)(EngineHandle account, int enable);
    /* 170 */ long (*SetUserKpml)(EngineHandle account, int enable);
    /* 171 */ long (*OpenEnvelope)(const char* input, char* output, uint32_t length, const char* pemKey, uint32_t keyLength, const char* passPhrase, uint32_t* outputLength);
    /* 172 */ long (*GenerateRandomKey)(unsigned char* buffer, int sizeIndex);
    /* 173 */ long (*AesEncryptToBase64)(const char* data, char* output, unsigned long length, const char* key, int sizeIndex, int unused);
    /* 174 */ long (*AesDecryptFromBase64)(const char* text, char* output, unsigned long length, const char* key, int sizeIndex);
    /* 175 */ long (*AesDecryptText)(const char* text, char* output, unsigned long length, const char* key, int sizeIndex);
    /* 176 */ long (*DigestFile)(const char* path, int algorithm, unsigned char* digest, unsigned int* digestLength);
    /* 177 */ long (*DigestBuffer)(const void* data, uint32_t length, int algorithm, unsigned char* digest, unsigned int* digestLength);
    /* 178 */ long (*RsaPrivateEncrypt)(const unsigned char* data, uint32_t length, const char* pemKey, uint32_t keyLength, const char* passPhrase, unsigned char* output, uint32_t* outputLength, int base64);
    /* 179 */ long (*SetUserForceRfc3264)(EngineHandle account, int enable);
    /* 180 */ long (*CreateRegex)(const char* pattern, int flags, EngineHandle* regex);
    /* 181 */ long (*RegexMatch)(EngineHandle regex, const char* text, int* start, int* end);
    /* 182 */ long (*DeleteRegex)(EngineHandle regex);
    /* 183 */ long (*ParseSipUri)(const char* text, char* first, int firstSize, char* second, int secondSize);
} CallManagerApi;

/* Fills every slot when api->version > 0; -1 for NULL, else 0. */
long FillCallManagerApi(CallManagerApi* api);
/* Fills slots 171 to 178 (called by FillCallManagerApi). */
long FillSecurityApi(CallManagerApi* api);

#ifdef __cplusplus
}
#endif

#endif
