// The GUI's event interfaces: the event pump delivers each engine event to one of these.
#pragma once

#include "bindings/control_interfaces.h"

// Every operation does nothing by default, except those that hand over a new
// control: their default releases it, so an unhandled hand-over leaks nothing.
class IHandler : public IObject {};

class ICallHandler : public IHandler {
public:
    virtual void OnRemoteHold() {}
    virtual void OnRemoteResume() {}
    virtual void OnTerminated(int /*cause*/) {}
    virtual void OnRinging() {}
    virtual void OnFailed(int /*code*/) {}
    virtual void OnRejected(int /*code*/) {}
    virtual void OnDtmfSent(long /*result*/) {}
    virtual void OnDtmfReceived(int /*key*/) {}
    virtual void OnCodecChanged(int /*codec*/) {}
    virtual void OnEarlyMedia(int /*codec*/) {}
    virtual void OnEstablished(int /*flag*/) {}
    virtual void OnRedirected(const char* /*contact*/, const char* /*user*/, const char* /*host*/) {}
    virtual void OnUrlReceived(const char* /*url*/) {}
    // The fax control is borrowed for this call only.
    virtual void OnFaxOffered(IFaxControl* /*fax*/) {}
    virtual void OnTransferSucceeded() {}
    virtual void OnTransferFailed(int /*code*/) {}
    // Takes over `control`; the default releases it.
    virtual void OnTransferRequest(ICallControl* control, const char* /*target*/, const char* /*name*/,
                                   const char* /*extra*/)
    {
        if (control)
            control->Release();
    }
    virtual void OnReplaced(long /*flag*/, const char* /*party*/, const char* /*user*/, const char* /*uri*/) {}
    virtual void OnAudioLevel(double /*inputDb*/, double /*outputDb*/) {}
    virtual void OnFaxPortResolved(long /*result*/) {}
    virtual void OnFaxError(int /*code*/) {}
    virtual void OnFaxStarted() {}
    virtual void OnFaxFinished() {}
    virtual void OnFaxPage() {}
    virtual void OnFaxReserved(long /*value*/) {}
    virtual void OnFaxImageProgress(long /*value*/, long /*data*/) {}
    virtual void OnFaxImageReady(long /*result*/, int /*a*/, int /*b*/, int /*c*/) {}
};

class IUserHandler : public IHandler {
public:
    virtual void OnRegistered(const char* /*text*/, int /*newMessages*/, int /*oldMessages*/) {}
    virtual void OnRetry(int /*registering*/, int /*seconds*/) {}
    virtual void OnUnregistered() {}
    virtual void OnRegistrationFailed(int /*state*/, int /*code*/) {}
    // Takes over `control`; the default releases it.
    virtual void OnIncomingCall(ICallControl* control, const char* /*party*/, const char* /*user*/,
                                const char* /*uri*/, const char* /*calledUser*/, int /*value*/)
    {
        if (control)
            control->Release();
    }
    virtual void OnMessage(const char* /*fromAddress*/, const char* /*fromName*/, const char* /*contentType*/,
                           int /*length*/, const char* /*body*/)
    {
    }
    // Takes over `control` (may be null); the default releases it.
    virtual void OnSubscriptionRequest(ISubsControl* control, const char* /*a*/, const char* /*b*/,
                                       const char* /*c*/)
    {
        if (control)
            control->Release();
    }
    // `control` is borrowed.
    virtual void OnSubscriptionTerminated(ISubsControl* /*control*/, const char* /*text*/) {}
    virtual void OnMessageWaiting(bool /*waiting*/, int /*newCount*/, int /*oldCount*/, int /*urgentNew*/,
                                  int /*urgentOld*/, const char* /*accountText*/)
    {
    }
};

class ISTUNHandler : public IHandler {
public:
    virtual void OnNetworkDiscovered(int /*result*/) {}
};

class IRecordHandler : public IHandler {
public:
    virtual void OnStopped() {}
    virtual void OnAudioLevel(double /*inputDb*/) {}
};

class IConferenceHandler : public IHandler {
public:
    // `call` is borrowed.
    virtual void OnCallRemoved(ICallControl* /*call*/) {}
};

class IPeerHandler : public IHandler {
public:
    virtual void OnSubscriptionEnded(int /*code*/, const char* /*text*/) {}
    virtual void OnPresence(int /*status*/, const char* /*note*/) {}
    virtual void OnComposing(const char* /*fromAddress*/, const char* /*fromName*/, int /*state*/) {}
    virtual void OnMessage(const char* /*fromAddress*/, const char* /*fromName*/, const char* /*contentType*/,
                           int /*length*/, const char* /*body*/)
    {
    }
    virtual void OnMessageSent(int /*length*/, const char* /*text*/) {}
    virtual void OnMessageFailed(int /*length*/, const char* /*text*/, int /*cause*/) {}
};

// Events that belong to no account or call: the phone model.
class IPhoneHandler : public IHandler {
public:
    virtual void OnAudioLevel(double /*inputDb*/, double /*outputDb*/) {}
    // Takes over `control`; the default releases it.
    virtual void OnIncomingCall(ICallControl* control, const char* /*party*/, const char* /*user*/,
                                const char* /*uri*/, const char* /*calledUser*/, int /*value*/)
    {
        if (control)
            control->Release();
    }
};

// What a loaded plug-in may call to drive the GUI; this build loads none.
class IExternalHandler : public IHandler {
public:
    virtual void OnExternal1() {}
    virtual void OnExternal2() {}
    virtual void OnExternal3() {}
    virtual void OnExternal4() {}
    virtual void OnExternal5() {}
    virtual void OnExternalPointer(void* /*data*/) {}
    virtual void OnExternalInt(int /*value*/) {}
    virtual void OnExternal8() {}
    virtual void OnExternal9() {}
    virtual void OnExternal10() {}
    virtual void OnExternal11() {}
    virtual void OnExternal12() {}
    virtual void OnExternal13() {}
    virtual void OnExternalInt2(int /*value*/) {}
    virtual void OnExternal15() {}
    virtual void OnExternal16() {}
    virtual void OnExternal17() {}
    virtual void OnExternal18() {}
    virtual void OnExternal19() {}
    virtual void OnExternal20() {}
};
