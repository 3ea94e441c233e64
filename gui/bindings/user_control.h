// The command side of one engine account.
#pragma once

#include "bindings/handler_interfaces.h"
#include "bindings/imp_control.h"

// GUI thread. Registered in the user registry; destroying it unregisters the
// account (and removes it at once when the engine does not know it).
class CUserControl : public TImpControl<IUserControl, IUserHandler> {
public:
    explicit CUserControl(unsigned long handle, IUserHandler* handler = nullptr);
    ~CUserControl() override;

    long Register(int expirySeconds) override;
    long Unregister() override;
    long PublishStatus(int mode, const char* status) override;
    long AddContact(const char* address, IPeerHandler* handler, IPeerControl** control) override;
    long SendFax(const char* number, const char* documentPath, int unused, ICallHandler* handler,
                 ICallControl** control) override;
    long CreateCall(const char* target, ICallHandler* handler, ICallControl** control) override;
    long CreateVideoCall(const char* target, ICallHandler* handler, ICallControl** control) override;
    long StartMwi(int value) override;
    long SetAuthUserName(const char* name) override;
    long SetRport(bool signalling, bool media) override;
    long ClearCodecs() override;
    long AddCodec(int codec) override;
    long SetDtmfMode(int mode, int unused) override;
    long SetTransport(int transport) override;
    long SetSrtpMode(int mode) override;
    long SetStunServer(ISTUNControl* stun) override;
    long AddStunPort(ICallHandler* handler) override;
    long SetForceRfc3264(bool on) override;
};
