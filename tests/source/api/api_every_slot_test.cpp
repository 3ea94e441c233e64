// Every slot of the engine table before the engine starts: each answers
// its refusal or neutral value and touches nothing (no stack, no devices).
// Slots whose work before start is a stored setting or the life cycle
// itself (3 to 6, 86, 103 to 107, 113 to 116, 124, 132, 133, 167), and the
// crypto and regular-expression slots, which need no engine and whose
// buffers must match their sizes (171 to 178, 180 to 182), have tests of
// their own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

constexpr EngineHandle kUnknown = 0x7777000000ull;

class EverySlotBeforeStart : public EngineFixture {};

TEST_F(EverySlotBeforeStart, AnswersItsRefusalOrNeutralValue)
{
    EngineHandle handle = 0;
    char text[64] = {};
    int value = 0;
    uint8_t count = 0;
    static int16_t samples[8000] = {};
    const int16_t* recorded = nullptr;
    unsigned char bytes[64] = {};
    CallManagerCallbacks* made = nullptr;
    struct Row {
        int slot;
        const char* name;
        std::function<long()> call;
        long expected;
    };
    // Unless a row says otherwise: -2 for an operation, -1 (or no handle)
    // for a getter of a number, 0 for a port, null for a text or record.
    const std::vector<Row> rows = {
        // The texts need no engine.
        {1, "GetLibraryRevision", [&] { return api.GetLibraryRevision() == nullptr ? 0L : 1L; }, 1},
        {2, "GetLibraryCommitDate", [&] { return api.GetLibraryCommitDate() == nullptr ? 0L : 1L; }, 1},
        {7, "AddCodec", [&] { return (api.AddCodec(1), 0L); }, 0},
        {8, "ClearCodecs", [&] { return static_cast<long>(api.ClearCodecs()); }, -2},
        {9, "AddUserCodec", [&] { return static_cast<long>(api.AddUserCodec(kUnknown, 1)); }, -2},
        {10, "ClearUserCodecs", [&] { return static_cast<long>(api.ClearUserCodecs(kUnknown)); }, -2},
        {11, "AddUser", [&] { return api.AddUser(1, "x", "x", "x", "x", "x", "x") == CM_NO_HANDLE ? -1L : 0L; }, -1},
        {12, "RemoveUser", [&] { return static_cast<long>(api.RemoveUser(kUnknown)); }, -2},
        {13, "RegisterUser", [&] { return static_cast<long>(api.RegisterUser(kUnknown)); }, -2},
        {14, "UnregisterUser", [&] { return static_cast<long>(api.UnregisterUser(kUnknown)); }, -2},
        {15, "ReservedUserEntry", [&] { return static_cast<long>(api.ReservedUserEntry(nullptr, 1)); }, -2},
        {16, "SetUserFlag", [&] { return static_cast<long>(api.SetUserFlag(kUnknown, 1)); }, -2},
        {17, "SetUserTransport", [&] { return static_cast<long>(api.SetUserTransport(kUnknown, 1)); }, -2},
        {18, "SetUserAuthName", [&] { return static_cast<long>(api.SetUserAuthName(kUnknown, "x")); }, -2},
        {19, "CallCreate", [&] { return static_cast<long>(api.CallCreate(kUnknown, "x", &handle)); }, -2},
        {20, "CallRinging", [&] { return static_cast<long>(api.CallRinging(kUnknown)); }, -2},
        {21, "CallAccept", [&] { return static_cast<long>(api.CallAccept(kUnknown)); }, -2},
        {22, "CallReject", [&] { return static_cast<long>(api.CallReject(kUnknown)); }, -2},
        {23, "CallHold", [&] { return static_cast<long>(api.CallHold(kUnknown)); }, -2},
        {24, "CallUnhold", [&] { return static_cast<long>(api.CallUnhold(kUnknown)); }, -2},
        {25, "CallTransfer", [&] { return static_cast<long>(api.CallTransfer(kUnknown, "x")); }, -2},
        {26, "CallTransferAttended",
         [&] { return static_cast<long>(api.CallTransferAttended(kUnknown, kUnknown)); }, -2},
        {27, "CallHangup", [&] { return static_cast<long>(api.CallHangup(kUnknown)); }, -2},
        {28, "CallSendDtmf", [&] { return static_cast<long>(api.CallSendDtmf(kUnknown, 1)); }, -2},
        {29, "CallOpenRecording", [&] { return static_cast<long>(api.CallOpenRecording(kUnknown, "x", 1)); }, -2},
        {30, "CallStartRecording", [&] { return static_cast<long>(api.CallStartRecording(kUnknown)); }, -2},
        {31, "CallStopRecording", [&] { return static_cast<long>(api.CallStopRecording(kUnknown)); }, -2},
        {32, "CallCloseRecording", [&] { return static_cast<long>(api.CallCloseRecording(kUnknown)); }, -2},
        {33, "ReservedCallEntry", [&] { return static_cast<long>(api.ReservedCallEntry(kUnknown, 1)); }, -2},
        {34, "SetInputMute", [&] { return static_cast<long>(api.SetInputMute(kUnknown, 1)); }, -2},
        {35, "SetOutputMute", [&] { return static_cast<long>(api.SetOutputMute(kUnknown, 1)); }, -2},
        {36, "SetRtpBasePort", [&] { return static_cast<long>(api.SetRtpBasePort(20)); }, -2},
        {37, "SetRtpSessionName", [&] { return static_cast<long>(api.SetRtpSessionName("x")); }, -2},
        {38, "SetSipManagerPointer2", [&] { return static_cast<long>(api.SetSipManagerPointer2(nullptr)); }, -2},
        {39, "SetSipManagerPointer1", [&] { return static_cast<long>(api.SetSipManagerPointer1(nullptr)); }, -2},
        {40, "SetRtpUserName", [&] { return static_cast<long>(api.SetRtpUserName("x")); }, -2},
        {41, "SetRtpUrl", [&] { return static_cast<long>(api.SetRtpUrl("x")); }, -2},
        {42, "SetRtpEmail", [&] { return static_cast<long>(api.SetRtpEmail("x")); }, -2},
        {43, "SelectInputDevice", [&] { return static_cast<long>(api.SelectInputDevice(1)); }, -2},
        {44, "SelectOutputDevice", [&] { return static_cast<long>(api.SelectOutputDevice(1)); }, -2},
        {45, "SelectRingingDevice", [&] { return static_cast<long>(api.SelectRingingDevice(1)); }, -2},
        {46, "GetSelectedInputDevice", [&] { return static_cast<long>(api.GetSelectedInputDevice()); }, -1},
        {47, "GetSelectedOutputDevice", [&] { return static_cast<long>(api.GetSelectedOutputDevice()); }, -1},
        {48, "GetSelectedRingingDevice", [&] { return static_cast<long>(api.GetSelectedRingingDevice()); }, -1},
        {49, "GetAudioDeviceCount", [&] { return static_cast<long>(api.GetAudioDeviceCount()); }, -1},
        {50, "GetAudioDefaultInput", [&] { return static_cast<long>(api.GetAudioDefaultInput()); }, -1},
        {51, "GetAudioDefaultOutput", [&] { return static_cast<long>(api.GetAudioDefaultOutput()); }, -1},
        {52, "GetAudioDeviceInfo", [&] { return api.GetAudioDeviceInfo(1) == nullptr ? 0L : 1L; }, 0},
        {53, "GetAudioDeviceDirection", [&] { return static_cast<long>(api.GetAudioDeviceDirection(nullptr)); }, -1},
        {54, "GenerateDtmfTone", [&] { return (api.GenerateDtmfTone(1, 20, samples), 0L); }, 0},
        {55, "GenerateDualTone", [&] { return (api.GenerateDualTone(20, 20, samples, 20), 0L); }, 0},
        {56, "ProcessEvents", [&] { return (api.ProcessEvents(), 0L); }, 0},
        {57, "AddStunServer", [&] { return static_cast<long>(api.AddStunServer(&handle)); }, -2},
        {58, "RemoveStunServer", [&] { return static_cast<long>(api.RemoveStunServer(kUnknown)); }, -2},
        {59, "SetUserStunServer", [&] { return static_cast<long>(api.SetUserStunServer(kUnknown, kUnknown)); }, -2},
        {60, "SetDefaultStunServer", [&] { return static_cast<long>(api.SetDefaultStunServer(kUnknown)); }, -2},
        {61, "SetStunServerHost", [&] { return static_cast<long>(api.SetStunServerHost(kUnknown, "x")); }, -2},
        {62, "SetStunServerPort", [&] { return static_cast<long>(api.SetStunServerPort(kUnknown, 1)); }, -2},
        {63, "SetStunRefreshInterval", [&] { return static_cast<long>(api.SetStunRefreshInterval(kUnknown, 1)); }, -2},
        {64, "ResolveStunServer", [&] { return static_cast<long>(api.ResolveStunServer(kUnknown)); }, -2},
        {65, "StopUsingStun", [&] { return static_cast<long>(api.StopUsingStun(kUnknown)); }, -2},
        {66, "GetStunServerHost", [&] { return api.GetStunServerHost(kUnknown) == nullptr ? 0L : 1L; }, 0},
        {67, "GetStunServerPort", [&] { return static_cast<long>(api.GetStunServerPort(kUnknown)); }, 0},
        // Getters: their neutral value.
        {68, "GetStunMappedAddress", [&] { return static_cast<long>(api.GetStunMappedAddress(kUnknown)); }, -1},
        {69, "GetStunMappedPort", [&] { return static_cast<long>(api.GetStunMappedPort(kUnknown)); }, 0},
        {70, "GetStunNatType", [&] { return static_cast<long>(api.GetStunNatType(kUnknown)); }, 255},
        {71, "IsStunActive", [&] { return static_cast<long>(api.IsStunActive(kUnknown)); }, -1},
        {72, "GetStunMappedValid", [&] { return static_cast<long>(api.GetStunMappedValid(kUnknown)); }, -1},
        {73, "AddStunPort", [&] { return static_cast<long>(api.AddStunPort(kUnknown, nullptr)); }, -2},
        {74, "CreateSound", [&] { return api.CreateSound(samples, 16, 1, 1, 1, 1) == CM_NO_HANDLE ? -1L : 0L; }, -1},
        {75, "PlaySound", [&] { return static_cast<long>(api.PlaySound(kUnknown, 1)); }, -2},
        {76, "StopSound", [&] { return static_cast<long>(api.StopSound(kUnknown, 1)); }, -2},
        {77, "DeleteSound", [&] { return static_cast<long>(api.DeleteSound(kUnknown)); }, -2},
        // Returns its argument.
        {78, "SetVolumeChangeThreshold", [&] { return api.SetVolumeChangeThreshold(0.5) == 0.5 ? 1L : 0L; }, 1},
        {79, "GetVolumeChangeThreshold", [&] { return static_cast<long>(api.GetVolumeChangeThreshold()); }, -1},
        {80, "SetInputVolume", [&] { return static_cast<long>(api.SetInputVolume(0.5)); }, -2},
        {81, "SetOutputVolume", [&] { return static_cast<long>(api.SetOutputVolume(0.5)); }, -2},
        {82, "EnableMicBoost", [&] { return static_cast<long>(api.EnableMicBoost(1)); }, -2},
        {83, "GetInputVolume", [&] { return static_cast<long>(api.GetInputVolume()); }, -1},
        {84, "GetOutputVolume", [&] { return static_cast<long>(api.GetOutputVolume()); }, -1},
        {85, "GetMicBoost", [&] { return static_cast<long>(api.GetMicBoost()); }, -1},
        {87, "CreateConference", [&] { return api.CreateConference(0, 0) == CM_NO_HANDLE ? -1L : 0L; }, -1},
        {88, "DeleteConference", [&] { return static_cast<long>(api.DeleteConference(kUnknown)); }, -2},
        {89, "StartConference", [&] { return static_cast<long>(api.StartConference(kUnknown)); }, -2},
        {90, "StopConference", [&] { return static_cast<long>(api.StopConference(kUnknown)); }, -2},
        {91, "HoldConference", [&] { return static_cast<long>(api.HoldConference(kUnknown)); }, -2},
        {92, "UnholdConference", [&] { return static_cast<long>(api.UnholdConference(kUnknown)); }, -2},
        {93, "ConferenceAddCall", [&] { return static_cast<long>(api.ConferenceAddCall(kUnknown, kUnknown)); }, -2},
        {94, "ConferenceRemoveCall",
         [&] { return static_cast<long>(api.ConferenceRemoveCall(kUnknown, kUnknown)); }, -2},
        {95, "ConferenceMuteCall", [&] { return static_cast<long>(api.ConferenceMuteCall(kUnknown, kUnknown)); }, -2},
        {96, "ConferenceUnmuteCall",
         [&] { return static_cast<long>(api.ConferenceUnmuteCall(kUnknown, kUnknown)); }, -2},
        {97, "SetConferenceOutputDevice",
         [&] { return static_cast<long>(api.SetConferenceOutputDevice(kUnknown, 0)); }, -2},
        {98, "SetConferenceInputDevice",
         [&] { return static_cast<long>(api.SetConferenceInputDevice(kUnknown, 0)); }, -2},
        {99, "ConferenceHasCall", [&] { return static_cast<long>(api.ConferenceHasCall(kUnknown, kUnknown)); }, -1},
        {100, "GetConferenceCallCount",
         [&] { return static_cast<long>(api.GetConferenceCallCount(kUnknown, &count)); }, -2},
        {101, "GetSipPort", [&] { return static_cast<long>(api.GetSipPort()); }, 0},
        {102, "EnableAudioEnhancement", [&] { return static_cast<long>(api.EnableAudioEnhancement(1)); }, -2},
        // Reserved: no effect in any state.
        {108, "ReservedAudioEntry1", [&] { return static_cast<long>(api.ReservedAudioEntry1()); }, 0},
        {109, "ReservedAudioEntry2", [&] { return static_cast<long>(api.ReservedAudioEntry2()); }, 0},
        {110, "ReservedAudioEntry3", [&] { return static_cast<long>(api.ReservedAudioEntry3()); }, 0},
        // Re-initialises the audio library in any state.
        {111, "ReopenAudioDevices", [&] { return static_cast<long>(api.ReopenAudioDevices()); }, 0},
        {112, "SetIaxUserEncryption", [&] { return static_cast<long>(api.SetIaxUserEncryption(kUnknown, 1)); }, -2},
        // Stored settings.
        {117, "SetFaxEnabled", [&] { return static_cast<long>(api.SetFaxEnabled(1)); }, 0},
        {118, "SetFaxOverlay", [&] { return static_cast<long>(api.SetFaxOverlay(kUnknown, bytes)); }, -2},
        {119, "CallAcceptFax", [&] { return static_cast<long>(api.CallAcceptFax(kUnknown, "x", 1)); }, -2},
        {120, "CallRejectFax", [&] { return static_cast<long>(api.CallRejectFax(kUnknown)); }, -2},
        {121, "CallCreateFax",
         [&] { return static_cast<long>(api.CallCreateFax(kUnknown, "x", kUnknown, &handle)); }, -2},
        {122, "ConvertFaxDocument",
         [&] { return static_cast<long>(api.ConvertFaxDocument("x", &handle, 1, 1.0f, 1.0f)); }, -2},
        {123, "CancelFaxConversion", [&] { return static_cast<long>(api.CancelFaxConversion(kUnknown)); }, -2},
        {125, "CallAcceptTransferRequest",
         [&] { return static_cast<long>(api.CallAcceptTransferRequest(kUnknown, &handle)); }, -2},
        {126, "CallRejectTransferRequest",
         [&] { return static_cast<long>(api.CallRejectTransferRequest(kUnknown)); }, -2},
        {127, "AddPeer", [&] { return static_cast<long>(api.AddPeer(kUnknown, "x", "x", &handle)); }, -2},
        {128, "RemovePeer", [&] { return static_cast<long>(api.RemovePeer(kUnknown)); }, -2},
        {129, "SetUserDtmfMode", [&] { return static_cast<long>(api.SetUserDtmfMode(kUnknown, 1)); }, -2},
        {130, "SetUserSrtpMode", [&] { return static_cast<long>(api.SetUserSrtpMode(kUnknown, 1)); }, -2},
        {131, "SetMediaDscp", [&] { return static_cast<long>(api.SetMediaDscp(1)); }, -2},
        {134, "SetUserRegisterExpiry", [&] { return static_cast<long>(api.SetUserRegisterExpiry(kUnknown, 1)); }, -2},
        {135, "StartMwi", [&] { return static_cast<long>(api.StartMwi(kUnknown, 1)); }, -2},
        {136, "GetFaxDocumentInfo",
         [&] { return static_cast<long>(api.GetFaxDocumentInfo("x", text, 64, &value)); }, -2},
        {137, "SendVideoFrame", [&] { return static_cast<long>(api.SendVideoFrame(nullptr, bytes, 64)); }, -2},
        {138, "CallCreateWithVideo",
         [&] { return static_cast<long>(api.CallCreateWithVideo(kUnknown, "x", &handle)); }, -2},
        {139, "SetVideoBitRate", [&] { return static_cast<long>(api.SetVideoBitRate(1)); }, 0},
        {140, "AddCifResolution", [&] { return static_cast<long>(api.AddCifResolution(1, 1, 1.0f)); }, 0},
        {141, "ClearCifResolutions", [&] { return static_cast<long>(api.ClearCifResolutions()); }, 0},
        {142, "SetVideoFrameCallback", [&] { return static_cast<long>(api.SetVideoFrameCallback(nullptr)); }, 0},
        {143, "CallEnableVideo", [&] { return static_cast<long>(api.CallEnableVideo(kUnknown)); }, -2},
        {144, "CallDisableVideo", [&] { return static_cast<long>(api.CallDisableVideo(kUnknown)); }, -2},
        {145, "EndServerSubscription",
         [&] { return static_cast<long>(api.EndServerSubscription(kUnknown, 1, "x")); }, -2},
        {146, "SubscriptionAccept", [&] { return static_cast<long>(api.SubscriptionAccept(kUnknown, 1, "x")); }, -2},
        {147, "AddContact", [&] { return static_cast<long>(api.AddContact(kUnknown, "x", &handle, 1, 1)); }, -2},
        {148, "RemoveContact", [&] { return static_cast<long>(api.RemoveContact(kUnknown)); }, -2},
        {149, "RefreshContact", [&] { return static_cast<long>(api.RefreshContact(kUnknown)); }, -2},
        {150, "PublishStatus", [&] { return static_cast<long>(api.PublishStatus(kUnknown, 1, "x", 1)); }, -2},
        {151, "StopPresencePublication", [&] { return static_cast<long>(api.StopPresencePublication(kUnknown)); }, -2},
        {152, "SendPagerMessage",
         [&] { return static_cast<long>(api.SendPagerMessage(kUnknown, 1, "x", &handle)); }, -2},
        {153, "SetMessageComposingState",
         [&] { return static_cast<long>(api.SetMessageComposingState(kUnknown, 1)); }, -2},
        {154, "CreateRecording", [&] { return static_cast<long>(api.CreateRecording(1, &handle)); }, -2},
        {155, "StartRecording", [&] { return static_cast<long>(api.StartRecording(kUnknown)); }, -2},
        {156, "StopRecording", [&] { return static_cast<long>(api.StopRecording(kUnknown)); }, -2},
        {157, "GetRecordingData",
         [&] { return static_cast<long>(api.GetRecordingData(kUnknown, &recorded, &value)); }, -2},
        {158, "PlayRecording", [&] { return static_cast<long>(api.PlayRecording(kUnknown, &handle)); }, -2},
        {159, "DeleteRecording", [&] { return static_cast<long>(api.DeleteRecording(kUnknown)); }, -2},
        {160, "AddCertificates", [&] { return static_cast<long>(api.AddCertificates("x")); }, -2},
        {161, "AddCertificatesFromBuffer",
         [&] { return static_cast<long>(api.AddCertificatesFromBuffer("x", 64)); }, -2},
        {162, "SetUserRport", [&] { return static_cast<long>(api.SetUserRport(kUnknown, 1)); }, -2},
        {163, "SetUserRportForMedia", [&] { return static_cast<long>(api.SetUserRportForMedia(kUnknown, 1)); }, -2},
        {164, "ResetDns", [&] { return static_cast<long>(api.ResetDns()); }, -2},
        {165, "StartPlaybackAsInput", [&] { return static_cast<long>(api.StartPlaybackAsInput(kUnknown, 1)); }, -2},
        {166, "StopPlaybackAsInput", [&] { return static_cast<long>(api.StopPlaybackAsInput()); }, -2},
        {168, "SetUserKeepAlive", [&] { return static_cast<long>(api.SetUserKeepAlive(kUnknown, 1)); }, -2},
        {169, "SetUserPresenceWatcher", [&] { return static_cast<long>(api.SetUserPresenceWatcher(kUnknown, 1)); }, -2},
        {170, "SetUserKpml", [&] { return static_cast<long>(api.SetUserKpml(kUnknown, 1)); }, -2},
        {179, "SetUserForceRfc3264", [&] { return static_cast<long>(api.SetUserForceRfc3264(kUnknown, 1)); }, -2},
        {183, "ParseSipUri", [&] { return static_cast<long>(api.ParseSipUri("x", text, 64, text, 64)); }, -2},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.call(), row.expected) << row.slot << " " << row.name;
    (void)made;
}

}  // namespace
