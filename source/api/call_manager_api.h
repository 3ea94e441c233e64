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

#include "core/engine_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Two image pointers: the background and footer drawn on fax pages. */
typedef struct FaxOverlayImages {
    /* Must stay the first field. SetFaxOverlay does not use this struct but reads its argument as
       an array of pointers and takes element 0 as the background. The pointer leads to a
       length-prefixed TIFF image, not to a file name. */
    const void* background;
    /* Read as element 1 of the same array, which is byte 8 where pointers have 8 bytes. A field
       put between the two would be taken for the footer. The image has the same length-prefixed
       form as the background and is copied during the call, so the caller may release both
       afterwards. */
    const void* footer;
} FaxOverlayImages;

/* A caller allocates this struct, sets version and passes it to FillCallManagerApi, then calls the
   engine through the fields. With 8-byte pointers the offset of a slot is its number times 8:
   AddStunServer, slot 57, lies at byte 456, and ParseSipUri, slot 183, at byte 1464, which makes
   the whole table 1472 bytes. Callers compiled separately rely on these offsets, so a field must
   not be removed, reordered or inserted in the middle. A retired function keeps its place, as
   slots 38 and 39 do, and new ones go at the end. */
typedef struct CallManagerApi {
    /* Set by the caller before FillCallManagerApi, which reads it to decide whether to fill the
       slots: with 0 or a negative number they are left as they were. A table that was not
       initialised may thus hold stray pointers afterwards, so clear it first and give it a
       positive version. The type is fixed at 32 bits so that the size does not vary with the
       caller's compiler. */
    int32_t version;
    /* Takes up bytes 4 to 7, so that the first pointer starts at byte 8 and slot 1 fits the rule
       of 8 bytes per slot. A 64-bit compiler would leave the same gap by itself, but spelling it
       out makes the layout plain to callers that declare the table by hand. The field carries no
       setting. */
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
