// The engine table refuses bad arguments with -1 or -2 (or a neutral getter value) and keeps
// working: null pointers, sizes of 0, handles that name nothing, indices out of range.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

// The value does not fit in 32 bits. An entry that cut its handle argument down would look up
// 0x12345678 instead, so the refusals below also cover the upper half of the handle.
constexpr EngineHandle kUnknown = 0x7fffffff12345678ull;

// Keeps the call unmade until the test asks for it, so one list can be run against the engine in
// both of its states. The long result gives entries with different integer return types one type
// to compare, and the slot text is what identifies a row when it fails.
struct Refusal {
    const char* slot;
    std::function<long()> call;
};

// The rows are lambdas that capture the fixture's this pointer. They read the table and the two
// output variables below at the moment they run, so a row must not be called after the fixture is
// gone.
class BadArguments : public EngineFixture {
protected:
    // Every entry that takes a pointer, a size, a handle or an index, called with a bad one.
    std::vector<Refusal> Refusals()
    {
        // Building this list makes no engine call. Where an entry has three
        // GetFaxDocumentInfo-like rows, one argument is bad in each and the rest are usable, so a
        // refusal can be put down to that argument: a null path, a size of 0, or a path with no
        // file.
        return {
            {"CreateCallbacks", [this] { return api.CreateCallbacks(2, nullptr); }},
            {"FreeCallbacks", [this] { return api.FreeCallbacks(nullptr); }},
            {"ClearUserCodecs", [this] { return api.ClearUserCodecs(kUnknown); }},
            {"AddUserCodec", [this] { return api.AddUserCodec(kUnknown, 0); }},
            {"RemoveUser", [this] { return api.RemoveUser(kUnknown); }},
            {"RegisterUser", [this] { return api.RegisterUser(kUnknown); }},
            {"UnregisterUser", [this] { return api.UnregisterUser(kUnknown); }},
            {"ReservedUserEntry", [this] { return api.ReservedUserEntry(nullptr, 0); }},
            {"SetUserAuthName", [this] { return api.SetUserAuthName(kUnknown, nullptr); }},
            {"CallCreate", [this] { return api.CallCreate(kUnknown, nullptr, nullptr); }},
            {"CallTransfer", [this] { return api.CallTransfer(kUnknown, nullptr); }},
            {"CallTransferAttended", [this] { return api.CallTransferAttended(kUnknown, kUnknown); }},
            {"CallHangup", [this] { return api.CallHangup(kUnknown); }},
            {"CallSendDtmf", [this] { return api.CallSendDtmf(kUnknown, 99); }},
            {"CallOpenRecording", [this] { return api.CallOpenRecording(kUnknown, nullptr, 0); }},
            {"SetRtpSessionName", [this] { return api.SetRtpSessionName(nullptr); }},
            {"SetRtpUserName", [this] { return api.SetRtpUserName(nullptr); }},
            {"SetRtpUrl", [this] { return api.SetRtpUrl(nullptr); }},
            {"SetRtpEmail", [this] { return api.SetRtpEmail(nullptr); }},
            {"SelectInputDevice", [this] { return api.SelectInputDevice(100000); }},
            {"SelectOutputDevice", [this] { return api.SelectOutputDevice(-5); }},
            {"SelectRingingDevice", [this] { return api.SelectRingingDevice(100000); }},
            {"AddStunServer", [this] { return api.AddStunServer(nullptr); }},
            {"RemoveStunServer", [this] { return api.RemoveStunServer(kUnknown); }},
            {"SetStunServerHost", [this] { return api.SetStunServerHost(kUnknown, nullptr); }},
            {"AddStunPort", [this] { return api.AddStunPort(kUnknown, nullptr); }},
            {"PlaySound", [this] { return api.PlaySound(kUnknown, 0); }},
            {"DeleteSound", [this] { return api.DeleteSound(kUnknown); }},
            {"DeleteConference", [this] { return api.DeleteConference(kUnknown); }},
            {"ConferenceAddCall", [this] { return api.ConferenceAddCall(kUnknown, kUnknown); }},
            {"GetConferenceCallCount", [this] { return api.GetConferenceCallCount(kUnknown, nullptr); }},
            {"SetFaxOverlay", [this] { return api.SetFaxOverlay(kUnknown, nullptr); }},
            {"CallAcceptFax", [this] { return api.CallAcceptFax(kUnknown, nullptr, 0); }},
            {"CallCreateFax", [this] { return api.CallCreateFax(kUnknown, nullptr, kUnknown, nullptr); }},
            {"ConvertFaxDocument", [this] { return api.ConvertFaxDocument(nullptr, nullptr, 0, 1.0f, 1.0f); }},
            {"CancelFaxConversion", [this] { return api.CancelFaxConversion(kUnknown); }},
            {"CallAcceptTransferRequest", [this] { return api.CallAcceptTransferRequest(kUnknown, nullptr); }},
            {"AddPeer", [this] { return api.AddPeer(kUnknown, nullptr, nullptr, nullptr); }},
            {"RemovePeer", [this] { return api.RemovePeer(kUnknown); }},
            {"SetApplicationName", [this] { return api.SetApplicationName(nullptr); }},
            {"GetFaxDocumentInfo null path", [this] { return api.GetFaxDocumentInfo(nullptr, text, sizeof text, &value); }},
            {"GetFaxDocumentInfo size 0", [this] { return api.GetFaxDocumentInfo("x.tif", text, 0, &value); }},
            {"GetFaxDocumentInfo no file", [this] { return api.GetFaxDocumentInfo("/nonexistent/x.tif", text, sizeof text, &value); }},
            {"SendVideoFrame", [this] { return api.SendVideoFrame(nullptr, nullptr, 0); }},
            {"CallCreateWithVideo", [this] { return api.CallCreateWithVideo(kUnknown, nullptr, nullptr); }},
            {"EndServerSubscription", [this] { return api.EndServerSubscription(kUnknown, 1, nullptr); }},
            {"SubscriptionAccept", [this] { return api.SubscriptionAccept(kUnknown, 1, nullptr); }},
            {"AddContact", [this] { return api.AddContact(kUnknown, nullptr, nullptr, 0, 0); }},
            {"PublishStatus", [this] { return api.PublishStatus(kUnknown, 0, nullptr, 0); }},
            {"SendPagerMessage", [this] { return api.SendPagerMessage(kUnknown, 0, nullptr, nullptr); }},
            {"CreateRecording", [this] { return api.CreateRecording(0, nullptr); }},
            {"GetRecordingData", [this] { return api.GetRecordingData(kUnknown, nullptr, nullptr); }},
            {"PlayRecording", [this] { return api.PlayRecording(kUnknown, nullptr); }},
            {"AddCertificates", [this] { return api.AddCertificates(nullptr); }},
            {"AddCertificatesFromBuffer null", [this] { return api.AddCertificatesFromBuffer(nullptr, 100); }},
            {"AddCertificatesFromBuffer size 0", [this] { return api.AddCertificatesFromBuffer("x", 0); }},
            {"StartPlaybackAsInput", [this] { return api.StartPlaybackAsInput(kUnknown, 0); }},
            {"OpenEnvelope", [this] { return api.OpenEnvelope(nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr); }},
            {"GenerateRandomKey", [this] { return api.GenerateRandomKey(nullptr, 0); }},
            {"AesEncryptToBase64", [this] { return api.AesEncryptToBase64(nullptr, nullptr, 0, nullptr, 0, 0); }},
            {"AesDecryptFromBase64", [this] { return api.AesDecryptFromBase64(nullptr, nullptr, 0, nullptr, 0); }},
            {"AesDecryptText", [this] { return api.AesDecryptText(nullptr, nullptr, 0, nullptr, 0); }},
            {"DigestFile", [this] { return api.DigestFile(nullptr, 0, nullptr, nullptr); }},
            {"DigestBuffer", [this] { return api.DigestBuffer(nullptr, 0, 0, nullptr, nullptr); }},
            {"RsaPrivateEncrypt", [this] { return api.RsaPrivateEncrypt(nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, 0); }},
            {"CreateRegex", [this] { return api.CreateRegex(nullptr, 0, nullptr); }},
            {"RegexMatch", [this] { return api.RegexMatch(kUnknown, nullptr, nullptr, nullptr); }},
            {"DeleteRegex", [this] { return api.DeleteRegex(kUnknown); }},
            {"ParseSipUri", [this] { return api.ParseSipUri(nullptr, nullptr, 0, nullptr, 0); }},
        };
    }

    // Rows that need a usable output buffer share this one and pass its real size, 16. No test
    // reads it afterwards, so rows may overwrite each other's text.
    char text[16] = {};
    int value = 0;
};

// The stopped pass has to come first, because the engine is started between the two passes. A
// stopped engine can refuse on its state alone; the second pass is the one in which the arguments
// themselves have to be turned down.
TEST_F(BadArguments, RefusedWithMinusOneOrMinusTwoBeforeAndAfterStart)
{
    for (bool started : {false, true}) {
        if (started) {
            // A failed start ends the test here. Otherwise the second pass would run on a stopped
            // engine and report its results as "started".
            ASSERT_EQ(Start(), 0);
        }
        for (const Refusal& r : Refusals()) {
            // The call is made once and its result kept, so the value printed on failure is the
            // value that was compared and the entry does not run a second time.
            const long result = r.call();
            // Both codes are accepted because the entries do not agree on one. A row that wrongly
            // succeeds before the start prints, for example, "CallHangup stopped: 0".
            EXPECT_TRUE(result == -1 || result == -2) << r.slot << (started ? " started" : " stopped") << ": " << result;
        }
    }
    // The engine still works afterwards.
    api.ProcessEvents();
    // A stopped engine answers this call with -2, so 0 also shows that the engine was still
    // running after all the refused calls.
    EXPECT_EQ(api.ShutdownLibrary(), 0);
}

// These entries cannot be rows of Refusals(), since their answers to a bad argument are null, 0,
// 255 or CM_NO_HANDLE as well as -1. A caller has to know the neutral value of the getter it uses.
TEST_F(BadArguments, GettersGiveTheirNeutralValues)
{
    ASSERT_EQ(Start(), 0);
    // The two indexes lie on either side of the valid range, one below 0 and one far above any
    // device count, so both bounds are covered.
    EXPECT_EQ(api.GetAudioDeviceInfo(-1), nullptr);
    EXPECT_EQ(api.GetAudioDeviceInfo(100000), nullptr);
    EXPECT_EQ(api.GetAudioDeviceDirection(nullptr), -1);
    EXPECT_EQ(api.GetStunServerHost(kUnknown), nullptr);
    EXPECT_EQ(api.GetStunServerPort(kUnknown), 0);
    // For one and the same unknown server the address getter gives -1 while both port getters give
    // 0.
    EXPECT_EQ(api.GetStunMappedAddress(kUnknown), -1);
    EXPECT_EQ(api.GetStunMappedPort(kUnknown), 0);
    EXPECT_EQ(api.GetStunNatType(kUnknown), 255);
    // Here -1 means that the conference is unknown. For a known conference without the call the
    // answer is 0, so the two cases can be told apart.
    EXPECT_EQ(api.ConferenceHasCall(kUnknown, kUnknown), -1);
    // The protocol number is the one bad argument in this call; the texts are all present, so the
    // refusal must come from the number 2.
    EXPECT_EQ(api.AddUser(2, "u", "p", "h", "d", "n", ""), CM_NO_HANDLE) << "an unknown protocol";
    EXPECT_EQ(api.AddUser(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), CM_NO_HANDLE);
    // Tones with nothing to write into.
    api.GenerateDualTone(440, 350, nullptr, 100);
    // The tone entries' results are not looked at. What counts is that the call returns when there
    // is no buffer; the next line adds a key number far out of range.
    api.GenerateDtmfTone(5, 100, nullptr);
    api.GenerateDtmfTone(1000, 100, nullptr);
    // A null text gives 0 here, not a refusal, which is why the call stands in this test.
    EXPECT_EQ(api.WriteLog(nullptr), 0);
}

}  // namespace
