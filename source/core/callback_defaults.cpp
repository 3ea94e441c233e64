// Empty defaults for every entry of the callback table.
#include "core/callback_defaults.h"

namespace {
// The two volume entries share one default.
void IgnoreVolume(int, double) {}
}  // namespace

// Gives each entry a function that does nothing, so that ApplEventQueue::Dispatch can call through
// the table without testing entries for null. Whatever an entry held is overwritten, so the
// caller's own functions have to be stored after this call.
void FillDefaultCallbacks(CallManagerCallbacks* t)
{
    // The version must be set before the call: a zeroed table comes back untouched. Every positive
    // version gets the same full set of entries, so the table must have room for them all.
    if (!t || t->version <= 0)
        return;
    using H = EngineHandle;
    using S = const char*;
    // These lambdas capture nothing, which is what lets them convert to plain function pointers; a
    // capture would break that.
    t->OnUserRegistered = [](H, S, int, int) {};
    t->OnUserUnregistered = [](H) {};
    t->OnUserRegistrationError = [](H, int, int) {};
    t->OnUserRegistrationRetrying = [](H, int, int) {};
    t->OnMessagesWaiting = [](H, int, int, int, int, int, S) {};
    t->OnCallCreated = [](H, H, S) {};
    t->OnIncomingCall = [](H, H, S, S, S, S, int) {};
    t->OnCallConnected = [](H, int) {};
    t->OnCallEarlyMedia = [](H, int) {};
    t->OnCallCodecChanged = [](H, int) {};
    t->OnCallRinging = [](H) {};
    t->OnCallRejected = [](H, int) {};
    t->OnCallHeldByRemote = [](H) {};
    t->OnCallResumedByRemote = [](H) {};
    t->OnCallHangup = [](H, int) {};
    t->OnCallTransferRequested = [](H, S, S, S) {};
    t->OnCallTransferSucceeded = [](H) {};
    t->OnCallTransferFailed = [](H, int) {};
    t->OnCallDtmfReceived = [](H, int) {};
    t->OnCallDtmfSent = [](H, long) {};
    t->OnCallCodecSelected = [](H, int) {};
    t->OnCallFailed = [](H, int) {};
    t->OnIncomingCallUnknownUser = [](H, S, S, S, S) {};
    t->OnCallUrlReceived = [](H, S) {};
    t->OnCallTextReceived = [](H, S) {};
    t->OnCallRedirected = [](H, S, S, S) {};
    t->OnCallReplaced = [](long, H, H, S, S, S) {};
    t->OnConferenceCallRemoved = [](H, H) {};
    t->OnRecordingFinished = [](H) {};
    t->OnPlaybackFinished = [](H) {};
    t->OnStunDiscoveryFinished = [](H, int) {};
    t->OnStunPortReady = [](H, H, void*, long) {};
    // The numbers in the names differ by two: Dispatch calls this entry for EVENT_RESERVED_35, and
    // OnReserved37 for EVENT_RESERVED_39.
    t->OnReserved33 = [](S) {};
    t->OnFaxOffered = [](H) {};
    t->OnFaxOfferSent = [](H) {};
    t->OnFaxStarted = [](H) {};
    t->OnReserved37 = [](H, long) {};
    t->OnFaxPageStarted = [](H) {};
    t->OnFaxError = [](H, int) {};
    t->OnFaxFinished = [](H) {};
    t->OnFaxDocumentProgress = [](H, long, long) {};
    t->OnFaxDocumentReady = [](H, void*, int, int, int) {};
    t->OnPeerDialogCreated = [](H, H, S, int) {};
    t->OnPeerDialogStateChanged = [](H, int) {};
    t->OnPeerDialogTerminated = [](H, H, int) {};
    t->OnVideoStarted = [](H, void*, int) {};
    t->OnVideoStopped = [](H, void*) {};
    t->OnVideoFormatSelected = [](H, int, int, int, float) {};
    t->OnVideoOffered = [](H) {};
    // Dispatch has no case for the entries from here to OnContactIsComposing. An event object
    // posted with PostEvent can still reach them, since its Fire receives the whole table.
    t->OnSubscriptionRequest = [](H, H, S, S, S) {};
    t->OnSubscriptionTerminated = [](H, H, S) {};
    t->OnContactStatus = [](H, H, int, S) {};
    t->OnContactTerminated = [](H, H, int, S) {};
    t->OnContactRetrying = [](H, H) {};
    t->OnPublicationSucceeded = [](H) {};
    t->OnPublicationRetrying = [](H) {};
    t->OnPublicationFailed = [](H) {};
    t->OnMessageReceived = [](H, H, S, S, S, int, S) {};
    t->OnMessageSent = [](H, H, H, int, S) {};
    t->OnMessageFailed = [](H, H, H, int, S, int) {};
    t->OnContactIsComposing = [](H, H, S, S, int, S, S) {};
    t->OnError = [](int, S) {};
    t->OnAudioLevels = [](H, double, double) {};
    t->OnInputVolumeChanged = IgnoreVolume;
    t->OnOutputVolumeChanged = IgnoreVolume;
    t->OnMicBoostChanged = [](int, int) {};
}
