// Every function of the engine table, by slot. Each file api_*.cpp holds one
// group; FillCallManagerApi stores them all.
#pragma once

#include "api/call_manager_api.h"

namespace api {

// Declares the functions behind the table in slot order, so that one list can be compared with the
// fields of CallManagerApi. A signature here has to match the field of the same name exactly,
// because a function pointer of another type cannot be assigned without a cast. Objects are passed
// as handles: creating entries return one or write it through an out pointer, and later entries
// take it back. Most of the work depends on a started engine, so InitializeLibrary comes before
// calls and accounts, while some settings may be made earlier and are kept for the start.
const char* GetLibraryRevision(void); // 1
const char* GetLibraryCommitDate(void); // 2
long CreateCallbacks(int version, CallManagerCallbacks** out); // 3
long FreeCallbacks(CallManagerCallbacks* table); // 4
long InitializeLibrary(CallManagerCallbacks* callbacks, int sipPort, int iaxPort); // 5
long ShutdownLibrary(void); // 6
void AddCodec(int codec); // 7
long ClearCodecs(void); // 8
long AddUserCodec(EngineHandle account, int codec); // 9
long ClearUserCodecs(EngineHandle account); // 10
EngineHandle AddUser(int protocol, const char* user, const char* password, const char* server, const char* domain, const char* displayName, const char* extra); // 11
long RemoveUser(EngineHandle account); // 12
long RegisterUser(EngineHandle account); // 13
long UnregisterUser(EngineHandle account); // 14
// A reserved entry still occupies its slot: dropping it would move the later ones, and callers
// find functions by position.
long ReservedUserEntry(void* pointer, int value); // 15
long SetUserFlag(EngineHandle account, int flag); // 16
long SetUserTransport(EngineHandle account, int transport); // 17
long SetUserAuthName(EngineHandle account, const char* authName); // 18
long CallCreate(EngineHandle account, const char* target, EngineHandle* call); // 19
long CallRinging(EngineHandle call); // 20
long CallAccept(EngineHandle call); // 21
long CallReject(EngineHandle call); // 22
long CallHold(EngineHandle call); // 23
long CallUnhold(EngineHandle call); // 24
long CallTransfer(EngineHandle call, const char* target); // 25
long CallTransferAttended(EngineHandle call, EngineHandle otherCall); // 26
long CallHangup(EngineHandle call); // 27
long CallSendDtmf(EngineHandle call, int key); // 28
long CallOpenRecording(EngineHandle call, const char* fileName, int mode); // 29
long CallStartRecording(EngineHandle call); // 30
long CallStopRecording(EngineHandle call); // 31
long CallCloseRecording(EngineHandle call); // 32
long ReservedCallEntry(EngineHandle call, int flag); // 33
long SetInputMute(EngineHandle call, int mute); // 34
long SetOutputMute(EngineHandle call, int mute); // 35
// The parameter is 16 bits wide, so a larger number is cut down before the function sees it: 70000
// arrives as 4464.
long SetRtpBasePort(uint16_t port); // 36
long SetRtpSessionName(const char* name); // 37
// The names run against the slot order, Pointer2 at 38 and Pointer1 at 39. Both have the same
// type, so the compiler would not notice if sorting by name swapped them.
long SetSipManagerPointer2(void* pointer); // 38
long SetSipManagerPointer1(void* pointer); // 39
long SetRtpUserName(const char* name); // 40
long SetRtpUrl(const char* url); // 41
long SetRtpEmail(const char* email); // 42
long SelectInputDevice(int device); // 43
long SelectOutputDevice(int device); // 44
long SelectRingingDevice(int device); // 45
int GetSelectedInputDevice(void); // 46
int GetSelectedOutputDevice(void); // 47
int GetSelectedRingingDevice(void); // 48
int GetAudioDeviceCount(void); // 49
int GetAudioDefaultInput(void); // 50
int GetAudioDefaultOutput(void); // 51
// PaDeviceInfo is PortAudio's struct, used here by pointer only, so its definition is not needed.
// The name must already be known at global scope, which the include above sees to. Otherwise this
// declaration would introduce a separate api::PaDeviceInfo that no longer matches the table's
// field.
const struct PaDeviceInfo* GetAudioDeviceInfo(int device); // 52
int GetAudioDeviceDirection(const struct PaDeviceInfo* info); // 53
// Looks up the frequency pair of the key and lets GenerateDualTone write 8 samples per
// millisecond, so the caller's buffer must hold 8 * milliseconds samples: 100 ms needs 800 samples
// or 1600 bytes. Key 5 gives 1336 and 770 Hz, 10 is the star and 11 the hash. The sample count is
// 16 bits wide, so 8191 ms, or 65528 samples, is the longest duration that fits. A key above 16, a
// duration of 0 or a null buffer leaves everything untouched.
void GenerateDtmfTone(unsigned int key, uint16_t milliseconds, int16_t* samples); // 54
// Adds two sines and limits the sum to 16 bits. With both tones at 1000 Hz, sample 2 lies a
// quarter period in, so the sum is 16384 + 16384 = 32768 and is stored as 32767. Every call starts
// at phase 0, so buffers played back to back join smoothly only if each holds whole periods of
// both tones.
void GenerateDualTone(uint16_t firstHz, uint16_t secondHz, int16_t* samples, uint16_t count); // 55
void ProcessEvents(void); // 56
// On failure the handle variable keeps what it held before, so check the result before using it.
long AddStunServer(EngineHandle* stunServer); // 57
long RemoveStunServer(EngineHandle stunServer); // 58
// The server comes first and the account second, unlike the other SetUser entries. Both are
// EngineHandle, so a swapped pair compiles without a warning.
long SetUserStunServer(EngineHandle stunServer, EngineHandle account); // 59
long SetDefaultStunServer(EngineHandle stunServer); // 60
long SetStunServerHost(EngineHandle stunServer, const char* host); // 61
long SetStunServerPort(EngineHandle stunServer, int port); // 62
long SetStunRefreshInterval(EngineHandle stunServer, int seconds); // 63
long ResolveStunServer(EngineHandle stunServer); // 64
long StopUsingStun(EngineHandle stunServer); // 65
// The returned text belongs to the engine: copy it before asking again and do not free it.
const char* GetStunServerHost(EngineHandle stunServer); // 66
uint16_t GetStunServerPort(EngineHandle stunServer); // 67
long GetStunMappedAddress(EngineHandle stunServer); // 68
uint16_t GetStunMappedPort(EngineHandle stunServer); // 69
// A stopped engine answers 255, not -1 as some of the other STUN getters do.
int GetStunNatType(EngineHandle stunServer); // 70
int IsStunActive(EngineHandle stunServer); // 71
int GetStunMappedValid(EngineHandle stunServer); // 72
long AddStunPort(EngineHandle account, void* handler); // 73
EngineHandle CreateSound(const int16_t* samples, uint32_t byteCount, int channels, int rate, int loop, int repeat); // 74
long PlaySound(EngineHandle sound, int table); // 75
long StopSound(EngineHandle sound, int table); // 76
long DeleteSound(EngineHandle sound); // 77
double SetVolumeChangeThreshold(double threshold); // 78
double GetVolumeChangeThreshold(void); // 79
long SetInputVolume(double volume); // 80
long SetOutputVolume(double volume); // 81
long EnableMicBoost(int enable); // 82
double GetInputVolume(void); // 83
double GetOutputVolume(void); // 84
int GetMicBoost(void); // 85
long EnableEchoCancellation(int enable); // 86
// Devices are 8 bits wide here but int in SelectInputDevice and its neighbours, so a device of -1
// passed to this entry arrives as 255.
EngineHandle CreateConference(uint8_t inputDevice, uint8_t outputDevice); // 87
long DeleteConference(EngineHandle conference); // 88
long StartConference(EngineHandle conference); // 89
long StopConference(EngineHandle conference); // 90
long HoldConference(EngineHandle conference); // 91
long UnholdConference(EngineHandle conference); // 92
long ConferenceAddCall(EngineHandle conference, EngineHandle call); // 93
long ConferenceRemoveCall(EngineHandle conference, EngineHandle call); // 94
long ConferenceMuteCall(EngineHandle conference, EngineHandle call); // 95
long ConferenceUnmuteCall(EngineHandle conference, EngineHandle call); // 96
long SetConferenceOutputDevice(EngineHandle conference, uint8_t device); // 97
long SetConferenceInputDevice(EngineHandle conference, uint8_t device); // 98
// Takes the call first and the conference second, the reverse of ConferenceAddCall and the mute
// entries. The shared handle type hides a mix-up from the compiler.
int ConferenceHasCall(EngineHandle call, EngineHandle conference); // 99
long GetConferenceCallCount(EngineHandle conference, uint8_t* count); // 100
int GetSipPort(void); // 101
long EnableAudioEnhancement(int enable); // 102
long SetExtECInitCallback(CallManagerExtEcInitFn fn); // 103
long SetExtECVersionCallback(CallManagerExtEcVersionFn fn); // 104
// Shares its function type with the microphone entry below, so registering the two blocks the
// wrong way round would compile.
long SetExtECSpeakerCallback(CallManagerExtEcBlockFn fn); // 105
long SetExtECMicCallback(CallManagerExtEcBlockFn fn); // 106
long SetExtECCloseCallback(CallManagerExtEcCloseFn fn); // 107
long ReservedAudioEntry1(void); // 108
long ReservedAudioEntry2(void); // 109
long ReservedAudioEntry3(void); // 110
long ReopenAudioDevices(void); // 111
long SetIaxUserEncryption(EngineHandle account, int value); // 112
long SetTcpPort(int port); // 113
long SetTlsPort(int port); // 114
long OpenLogFile(const char* path); // 115
long DisableLogging(void); // 116
// May be called before InitializeLibrary: the flag is kept in the engine object, and a running SIP
// manager is told at once.
long SetFaxEnabled(int enable); // 117
// What data points to depends on account: with CM_NO_HANDLE it is a pair of image pointers laid
// out as FaxOverlayImages, with a real account it is the text of that account's fax identifier.
long SetFaxOverlay(EngineHandle account, const void* data); // 118
long CallAcceptFax(EngineHandle call, const char* fileName, int mode); // 119
long CallRejectFax(EngineHandle call); // 120
// The document handle comes from ConvertFaxDocument and is good for one attempt, because the
// conversion is taken out of the image manager even when the call then fails.
long CallCreateFax(EngineHandle account, const char* target, EngineHandle document, EngineHandle* call); // 121
long ConvertFaxDocument(const char* fileName, EngineHandle* document, int mode, float scale1, float scale2); // 122
long CancelFaxConversion(EngineHandle document); // 123
long WriteLog(const char* text); // 124
long CallAcceptTransferRequest(EngineHandle call, EngineHandle* newCall); // 125
long CallRejectTransferRequest(EngineHandle call); // 126
long AddPeer(EngineHandle account, const char* user, const char* host, EngineHandle* peer); // 127
long RemovePeer(EngineHandle peer); // 128
long SetUserDtmfMode(EngineHandle account, int mode); // 129
long SetUserSrtpMode(EngineHandle account, int mode); // 130
long SetMediaDscp(int dscp); // 131
long SetSignalDscp(int dscp); // 132
long SetApplicationName(const char* name); // 133
long SetUserRegisterExpiry(EngineHandle account, int seconds); // 134
long StartMwi(EngineHandle account, int value); // 135
long GetFaxDocumentInfo(const char* path, char* name, int nameSize, int* pageCount); // 136
long SendVideoFrame(void* videoStream, const void* data, int size); // 137
long CallCreateWithVideo(EngineHandle account, const char* target, EngineHandle* call); // 138
long SetVideoBitRate(int bitsPerSecond); // 139
// Each call adds one size to those already there. To replace the set, call ClearCifResolutions
// first.
long AddCifResolution(int width, int height, float frameRate); // 140
long ClearCifResolutions(void); // 141
long SetVideoFrameCallback(CallManagerVideoFrameFn fn); // 142
long CallEnableVideo(EngineHandle call); // 143
long CallDisableVideo(EngineHandle call); // 144
long EndServerSubscription(EngineHandle subscriber, int flag, const char* unused); // 145
long SubscriptionAccept(EngineHandle subscriber, int status, const char* note); // 146
long AddContact(EngineHandle account, const char* user, EngineHandle* contact, int value, int unused); // 147
long RemoveContact(EngineHandle contact); // 148
long RefreshContact(EngineHandle contact); // 149
long PublishStatus(EngineHandle account, int value1, const char* status, int value2); // 150
long StopPresencePublication(EngineHandle account); // 151
long SendPagerMessage(EngineHandle contact, int length, const char* text, EngineHandle* message); // 152
long SetMessageComposingState(EngineHandle contact, int state); // 153
long CreateRecording(int milliseconds, EngineHandle* recording); // 154
long StartRecording(EngineHandle recording); // 155
long StopRecording(EngineHandle recording); // 156
long GetRecordingData(EngineHandle recording, const int16_t** samples, int* count); // 157
long PlayRecording(EngineHandle recording, EngineHandle* sound); // 158
long DeleteRecording(EngineHandle recording); // 159
long AddCertificates(const char* path); // 160
long AddCertificatesFromBuffer(const char* pem, int size); // 161
long SetUserRport(EngineHandle account, int enable); // 162
long SetUserRportForMedia(EngineHandle account, int enable); // 163
long ResetDns(void); // 164
long StartPlaybackAsInput(EngineHandle sound, int monitorTable); // 165
long StopPlaybackAsInput(void); // 166
long PostCustomEvent(CallManagerCustomEventFn fn, void* userData); // 167
long SetUserKeepAlive(EngineHandle account, int seconds); // 168
long SetUserPresenceWatcher(EngineHandle account, int enable); // 169
long SetUserKpml(EngineHandle account, int enable); // 170
// The first of the eight entries that FillSecurityApi stores. A changed signature from here to
// RsaPrivateEncrypt therefore concerns that function as well as the field in the table.
long OpenEnvelope(const char* input, char* output, uint32_t length, const char* pemKey, uint32_t keyLength, const char* passPhrase, uint32_t* outputLength); // 171
long GenerateRandomKey(unsigned char* buffer, int sizeIndex); // 172
// The length is an unsigned long, which has 32 bits on Windows and 64 on 64-bit Linux and macOS,
// while the uint32_t lengths of the neighbouring entries are the same everywhere. A declaration of
// this slot in another language has to follow the platform.
long AesEncryptToBase64(const char* data, char* output, unsigned long length, const char* key, int sizeIndex, int unused); // 173
long AesDecryptFromBase64(const char* text, char* output, unsigned long length, const char* key, int sizeIndex); // 174
long AesDecryptText(const char* text, char* output, unsigned long length, const char* key, int sizeIndex); // 175
long DigestFile(const char* path, int algorithm, unsigned char* digest, unsigned int* digestLength); // 176
long DigestBuffer(const void* data, uint32_t length, int algorithm, unsigned char* digest, unsigned int* digestLength); // 177
long RsaPrivateEncrypt(const unsigned char* data, uint32_t length, const char* pemKey, uint32_t keyLength, const char* passPhrase, unsigned char* output, uint32_t* outputLength, int base64); // 178
long SetUserForceRfc3264(EngineHandle account, int enable); // 179
long CreateRegex(const char* pattern, int flags, EngineHandle* regex); // 180
long RegexMatch(EngineHandle regex, const char* text, int* start, int* end); // 181
long DeleteRegex(EngineHandle regex); // 182
// The last slot. A new entry goes after it with the next number, because inserting one earlier
// would shift the functions existing callers look up.
long ParseSipUri(const char* text, char* first, int firstSize, char* second, int secondSize); // 183

}  // namespace api
