// The GUI's command interfaces over engine objects: one control per account, call, conference, peer...
#pragma once

class ICallHandler;
class IUserHandler;
class ISTUNHandler;
class IRecordHandler;
class IConferenceHandler;
class IPeerHandler;

// Every control and handler lives on the GUI thread. Whoever receives a
// control owns it and ends it with Release. Commands return 0 or the engine's code.
class IObject {
public:
    virtual ~IObject() = default;
};

class IControl : public IObject {
public:
    // Destroys the control (and with it the engine object it owns, where its class says so).
    virtual void Release() = 0;
};

class ICallControl : public IControl {
public:
    virtual long Hold() = 0;
    virtual long Unhold() = 0;
    // Mutes apply to the audio device path, so to every call.
    virtual long MuteMicrophone() = 0;
    virtual long MuteSpeaker() = 0;
    virtual long UnmuteMicrophone() = 0;
    virtual long UnmuteSpeaker() = 0;
    virtual long Accept() = 0;
    virtual long Reject() = 0;
    virtual long Hangup() = 0;
    virtual long Ring() = 0;
    // Records into `fileName` (UTF-8); null stops and closes the recording.
    virtual long Record(const char* fileName, int mode) = 0;
    virtual long SendDtmf(int key) = 0;
    virtual long EnableVideo(bool on) = 0;
    // The control then stands for the new call.
    virtual long AcceptTransfer() = 0;
    // The control then stands for nothing.
    virtual long RejectTransfer(int code) = 0;
    virtual long TransferTo(ICallControl* other) = 0;
    virtual long Transfer(const char* target) = 0;
    virtual long SetHandler(ICallHandler* handler) = 0;
};

class IPeerControl;

class IUserControl : public IControl {
public:
    virtual long Register(int expirySeconds) = 0;
    virtual long Unregister() = 0;
    // Mode 1 publishes `status`; any other mode stops publishing.
    virtual long PublishStatus(int mode, const char* status) = 0;
    virtual long AddContact(const char* address, IPeerHandler* handler, IPeerControl** control) = 0;
    virtual long SendFax(const char* number, const char* documentPath, int unused, ICallHandler* handler,
                         ICallControl** control) = 0;
    virtual long CreateCall(const char* target, ICallHandler* handler, ICallControl** control) = 0;
    virtual long CreateVideoCall(const char* target, ICallHandler* handler, ICallControl** control) = 0;
    virtual long StartMwi(int value) = 0;
    virtual long SetAuthUserName(const char* name) = 0;
    virtual long SetRport(bool signalling, bool media) = 0;
    virtual long ClearCodecs() = 0;
    virtual long AddCodec(int codec) = 0;
    virtual long SetDtmfMode(int mode, int unused) = 0;
    virtual long SetTransport(int transport) = 0;
    virtual long SetSrtpMode(int mode) = 0;
    virtual long SetHandler(IUserHandler* handler) = 0;
    virtual long SetStunServer(class ISTUNControl* stun) = 0;
    virtual long AddStunPort(ICallHandler* handler) = 0;
    virtual long SetForceRfc3264(bool on) = 0;
};

class ISTUNControl : public IControl {
public:
    virtual long Resolve() = 0;
    virtual long StopUsing() = 0;
    virtual long GetMappedAddress() = 0;
    virtual long GetMappedPort() = 0;
    // 255 when no result is known.
    virtual long GetNatType() = 0;
    virtual long IsActive() = 0;
    virtual long IsMappedValid() = 0;
    virtual long SetHandler(ISTUNHandler* handler) = 0;
};

class IRecordControl : public IControl {
public:
    virtual long Play() = 0;
    virtual long Stop() = 0;
    virtual long Record() = 0;
    virtual long SetHandler(IRecordHandler* handler) = 0;
};

class IConferenceControl : public IControl {
public:
    virtual long Hold() = 0;
    virtual long Unhold() = 0;
    virtual long AddCall(ICallControl* call) = 0;
    virtual long RemoveCall(ICallControl* call) = 0;
    virtual long SetHandler(IConferenceHandler* handler) = 0;
    virtual long SetInputDevice(unsigned char device) = 0;
    virtual long SetOutputDevice(unsigned char device) = 0;
};

class IPeerControl : public IControl {
public:
    virtual long Refresh() = 0;
    virtual long SetComposing(bool composing) = 0;
    virtual long SendMessage(const char* text) = 0;
    virtual long SetHandler(IPeerHandler* handler) = 0;
};

class IFaxControl : public IControl {
public:
    virtual long Reject() = 0;
    virtual long Accept(const char* fileName, int mode) = 0;
};

class ISubsControl : public IControl {
public:
    virtual long Accept(int status, const char* note) = 0;
    virtual long Reject(int status, const char* note) = 0;
};
