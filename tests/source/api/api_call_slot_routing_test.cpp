// Which side the engine table's account and call entries reach: the SIP
// side first, the IAX2 side with the same arguments when the SIP side does
// not take the handle, and the entries that belong to one side only.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "api/engine_core.h"
#include "codecs/audio_codecs.h"
#include "iax/iax_call_manager.h"
#include "loopback_engine_fixture.h"
#include "sip/sip_call_manager.h"

namespace {

// An IAX2 side that notes what it is asked and answers `answer`.
class IaxSide : public IaxCallManager {
public:
    // The base class gets a null pointer and false. Its codec list functions are not overridden,
    // so GetCodecs() on this object still shows what the base class itself stored, while the
    // overridden operations below do nothing but note the request.
    IaxSide() : IaxCallManager(nullptr, false) {}

    // Holds one line of text per request in the order of arrival, until Asked() takes them away.
    std::vector<std::string> asked;
    // The result Note() hands back. A test sets it before its calls; AddUser does not use it.
    long answer = 0;

    // Four text parameters are unnamed and go unrecorded, so a test cannot see them here. The
    // fixed result 4242, unlike `answer`, lets a test recognise the new account's handle when it
    // comes back through the table.
    long AddUser(const char* userName, const char*, const char*, const char*, const char*, const char* extra,
                 int interval, bool matching) override
    {
        // Both texts must be non-null, since they are joined into a string. The user bob with the
        // extra text "extra", interval 60 and matching set gives "AddUser bob extra 60 matching".
        asked.push_back("AddUser " + std::string(userName) + " " + extra + " " + std::to_string(interval) +
                        (matching ? " matching" : ""));
        return 4242;
    }
    long RemoveUser(uint64_t a) override { return Note("RemoveUser", a); }
    long RegisterUser(uint64_t a) override { return Note("RegisterUser", a); }
    long UnregisterUser(uint64_t a) override { return Note("UnregisterUser", a); }
    // The flag becomes 0 or 1 when it is passed on as Note()'s value, so a cleared flag is written
    // as " 0" and is not left out.
    long SetUserFlag(uint64_t a, bool f) override { return Note("SetUserFlag", a, f); }
    long SetUserDtmfMode(uint64_t a, int m) override { return Note("SetUserDtmfMode", a, m); }
    long SetUserRegisterExpiry(uint64_t a, int s) override { return Note("SetUserRegisterExpiry", a, s); }
    long SetUserEncryption(uint64_t a, int v) override { return Note("SetUserEncryption", a, v); }
    long AddUserCodec(uint64_t a, int c) override { return Note("AddUserCodec", a, c); }
    long ClearUserCodecs(uint64_t a) override { return Note("ClearUserCodecs", a); }
    // The new call's handle is written whatever `answer` says, so `out` must not be null. The
    // target goes in front of the handle in the noted text, as in "CallCreate 100 " followed by
    // the handle.
    long CallCreate(uint64_t a, const char* target, uint64_t* out) override
    {
        *out = 777;
        return Note(std::string("CallCreate ") + target, a);
    }
    long CallRinging(uint64_t c) override { return Note("CallRinging", c); }
    long CallAccept(uint64_t c) override { return Note("CallAccept", c); }
    long CallReject(uint64_t c) override { return Note("CallReject", c); }
    long CallHold(uint64_t c) override { return Note("CallHold", c); }
    long CallUnhold(uint64_t c) override { return Note("CallUnhold", c); }
    long CallTransfer(uint64_t c, const char* t) override { return Note(std::string("CallTransfer ") + t, c); }
    // The second call's handle travels as Note()'s signed value, which suits the small number the
    // test uses.
    long CallTransferAttended(uint64_t c, uint64_t o) override { return Note("CallTransferAttended", c, o); }
    long CallHangup(uint64_t c) override { return Note("CallHangup", c); }
    long CallSendDtmf(uint64_t c, int k) override { return Note("CallSendDtmf", c, k); }
    long CallOpenRecording(uint64_t c, const char* f, int m) override
    {
        return Note(std::string("CallOpenRecording ") + f, c, m);
    }
    long CallStartRecording(uint64_t c) override { return Note("CallStartRecording", c); }
    long CallStopRecording(uint64_t c) override { return Note("CallStopRecording", c); }
    long CallCloseRecording(uint64_t c) override { return Note("CallCloseRecording", c); }

private:
    // A negative value means that there is nothing to add, which is the default. With the handle
    // 0x51000000 and the value 11, CallSendDtmf is noted as "CallSendDtmf 1358954496 11"; without
    // a value the text ends after the handle.
    long Note(const std::string& what, uint64_t handle, long value = -1)
    {
        asked.push_back(what + " " + std::to_string(handle) + (value >= 0 ? " " + std::to_string(value) : ""));
        return answer;
    }
};

// A test calls StartWithIaxSide() to exchange the engine's IAX2 side for the recording one, makes
// its table calls, and reads the requests with Asked(). The engine owns the recording side
// meanwhile, and TearDown() puts the real one back.
class CallSlotRouting : public LoopbackEngineFixture {
protected:
    void TearDown() override
    {
        // `original` is empty when no exchange was made, as in the test that never starts the
        // engine. When there was one, the real side goes back before the base class tears down, so
        // the engine is taken apart with the side it was started with.
        if (original)
            std::swap(Engine().iax, original);
        LoopbackEngineFixture::TearDown();
    }
    // Starts the engine with a SIP account (and, when asked, a SIP call), and
    // puts the recording IAX2 side in place of the real one.
    void StartWithIaxSide(bool withCall = false)
    {
        ASSERT_EQ(Start(), 0);
        // The codec and the account are added while the real IAX2 side is still in place, so the
        // recording side starts with no requests noted.
        api.AddCodec(CODEC_PCMU);
        account = api.AddUser(CM_PROTOCOL_SIP, "alice", "", "", "127.0.0.1:9", "Alice", "");
        ASSERT_NE(account, CM_NO_HANDLE);
        if (withCall)
            ASSERT_EQ(api.CallCreate(account, "200", &call), 0);  // nobody answers on the discard port
        // First `original` holds the new recording side; after the swap the engine owns that one
        // and `original` owns the real one. Neither is destroyed on the way.
        original = std::make_unique<IaxSide>();
        std::swap(Engine().iax, original);
        // The cast holds because the object just swapped in is known to be an IaxSide. The pointer
        // does not own it.
        iax = static_cast<IaxSide*>(Engine().iax.get());
    }
    // The swap empties the list, so a check sees the requests made since the previous check and
    // nothing older.
    std::vector<std::string> Asked()
    {
        std::vector<std::string> asked;
        asked.swap(iax->asked);
        return asked;
    }

    std::unique_ptr<IaxCallManager> original;
    IaxSide* iax = nullptr;
    EngineHandle account = 0;
    EngineHandle call = 0;
};

// The tests count on the SIP side holding nothing under this number. In the noted texts it appears
// in decimal, as 1358954496.
constexpr EngineHandle kIaxHandle = 0x51000000ull;

TEST_F(CallSlotRouting, AHandleTheSipSideDoesNotTakeGoesToTheIaxSide)
{
    StartWithIaxSide();
    const std::string h = std::to_string(kIaxHandle);
    // `asked` is the exact text the IAX2 side must have noted for the call, arguments included.
    // That shows the arguments arrive unchanged, or changed as expected: the SetUserFlag row
    // passes 0x101 and expects the flag as 1.
    struct Case {
        const char* slot;
        std::function<long()> call;
        std::string asked;
    };
    // Declared before the rows because the CallCreate lambda captures it by reference; the
    // recording side writes 777 into it.
    EngineHandle created = 0;
    const std::vector<Case> cases = {
        {"ClearUserCodecs", [&] { return api.ClearUserCodecs(kIaxHandle); }, "ClearUserCodecs " + h},
        {"RemoveUser", [&] { return api.RemoveUser(kIaxHandle); }, "RemoveUser " + h},
        {"RegisterUser", [&] { return api.RegisterUser(kIaxHandle); }, "RegisterUser " + h},
        {"UnregisterUser", [&] { return api.UnregisterUser(kIaxHandle); }, "UnregisterUser " + h},
        {"SetUserFlag", [&] { return api.SetUserFlag(kIaxHandle, 0x101); }, "SetUserFlag " + h + " 1"},
        {"SetUserDtmfMode", [&] { return api.SetUserDtmfMode(kIaxHandle, 2); }, "SetUserDtmfMode " + h + " 2"},
        {"SetUserRegisterExpiry", [&] { return api.SetUserRegisterExpiry(kIaxHandle, 90); },
         "SetUserRegisterExpiry " + h + " 90"},
        {"AddUserCodec", [&] { return api.AddUserCodec(kIaxHandle, CODEC_ILBC_30); },
         "AddUserCodec " + h + " " + std::to_string(CODEC_ILBC_30)},
        {"CallCreate", [&] { return api.CallCreate(kIaxHandle, "100", &created); }, "CallCreate 100 " + h},
        {"CallRinging", [&] { return api.CallRinging(kIaxHandle); }, "CallRinging " + h},
        {"CallAccept", [&] { return api.CallAccept(kIaxHandle); }, "CallAccept " + h},
        {"CallReject", [&] { return api.CallReject(kIaxHandle); }, "CallReject " + h},
        {"CallHold", [&] { return api.CallHold(kIaxHandle); }, "CallHold " + h},
        {"CallUnhold", [&] { return api.CallUnhold(kIaxHandle); }, "CallUnhold " + h},
        {"CallTransfer", [&] { return api.CallTransfer(kIaxHandle, "300"); }, "CallTransfer 300 " + h},
        {"CallTransferAttended", [&] { return api.CallTransferAttended(kIaxHandle, 5); },
         "CallTransferAttended " + h + " 5"},
        {"CallHangup", [&] { return api.CallHangup(kIaxHandle); }, "CallHangup " + h},
        {"CallSendDtmf", [&] { return api.CallSendDtmf(kIaxHandle, 11); }, "CallSendDtmf " + h + " 11"},
        {"CallOpenRecording", [&] { return api.CallOpenRecording(kIaxHandle, "x.wav", 1); },
         "CallOpenRecording x.wav " + h + " 1"},
        {"CallStartRecording", [&] { return api.CallStartRecording(kIaxHandle); }, "CallStartRecording " + h},
        {"CallStopRecording", [&] { return api.CallStopRecording(kIaxHandle); }, "CallStopRecording " + h},
        {"CallCloseRecording", [&] { return api.CallCloseRecording(kIaxHandle); }, "CallCloseRecording " + h},
        {"SetIaxUserEncryption", [&] { return api.SetIaxUserEncryption(kIaxHandle, 1); },
         "SetUserEncryption " + h + " 1"},
    };
    // The IAX2 side's answer is the slot's, whatever it is.
    for (long answer : {0L, -2L}) {
        // Running all rows with 0 and again with -2 shows that a success and a refusal both come
        // back unaltered.
        iax->answer = answer;
        for (const Case& c : cases) {
            EXPECT_EQ(c.call(), answer) << c.slot;
            // Comparing with a list of exactly one text also catches a request that is made twice
            // or reaches a second operation.
            EXPECT_EQ(Asked(), std::vector<std::string>{c.asked}) << c.slot;
        }
    }
    EXPECT_EQ(created, 777u) << "the IAX2 side's new call";
    // The table's caller gives neither an interval nor a matching flag; the 60 and "matching"
    // expected in the noted text are supplied on the way.
    EXPECT_EQ(api.AddUser(CM_PROTOCOL_IAX2, "bob", "pw", "iax.example.com", "default", "Bob", "extra"), 4242u);
    EXPECT_EQ(Asked(), std::vector<std::string>{"AddUser bob extra 60 matching"});
}

TEST_F(CallSlotRouting, WhatTheSipSideTakesStaysThere)
{
    // The call is needed for the CallHangup row below, which must find a live call on the SIP
    // side.
    StartWithIaxSide(true);
    // With 0 as the IAX2 answer, a SIP-only entry that wrongly passed its request on would return
    // 0 and fail its -2 row, besides leaving a noted request.
    iax->answer = 0;
    EXPECT_EQ(api.ClearUserCodecs(account), 0);
    EXPECT_EQ(api.AddUserCodec(account, CODEC_PCMU), 0);
    EXPECT_EQ(api.SetUserFlag(account, 1), 0);
    EXPECT_EQ(api.SetUserDtmfMode(account, 2), 0);
    EXPECT_EQ(api.SetUserRegisterExpiry(account, 120), 0);
    EXPECT_EQ(api.RegisterUser(account), 0);
    EXPECT_EQ(api.UnregisterUser(account), 0);
    EXPECT_EQ(api.CallHangup(call), 0);
    EXPECT_NE(api.AddUser(CM_PROTOCOL_SIP, "carol", "", "", "example.com", "Carol", ""), CM_NO_HANDLE);
    // SIP-only entries never reach the IAX2 side, whatever the SIP side says.
    EXPECT_EQ(api.SetUserTransport(kIaxHandle, 1), -2);
    EXPECT_EQ(api.SetUserAuthName(kIaxHandle, "x"), -2);
    EXPECT_EQ(api.SetUserSrtpMode(kIaxHandle, 1), -2);
    EXPECT_EQ(api.SetUserRport(kIaxHandle, 1), -2);
    EXPECT_EQ(api.SetUserRportForMedia(kIaxHandle, 1), -2);
    EXPECT_EQ(api.SetUserKeepAlive(kIaxHandle, 30), -2);
    EXPECT_EQ(api.SetUserPresenceWatcher(kIaxHandle, 1), -2);
    EXPECT_EQ(api.SetUserKpml(kIaxHandle, 1), -2);
    EXPECT_EQ(api.SetUserForceRfc3264(kIaxHandle, 1), -2);
    EXPECT_EQ(api.StopPresencePublication(kIaxHandle), -2);
    EngineHandle created = 0;
    EXPECT_EQ(api.CallCreateWithVideo(kIaxHandle, "100", &created), -2);
    // A codec the IAX2 side cannot carry is not offered to it.
    EXPECT_EQ(api.AddUserCodec(kIaxHandle, CODEC_TELEPHONE_EVENT), -2);
    // Nothing was taken from the list during the test, so this one check covers all the calls
    // above.
    EXPECT_TRUE(Asked().empty());
}

TEST_F(CallSlotRouting, CodecListsUnknownProtocolsAndReservedEntries)
{
    // Asked before the start and again after it, because the reserved entries must give the same
    // answer in both states.
    EXPECT_EQ(api.ReservedUserEntry(nullptr, 0), -2);
    EXPECT_EQ(api.ReservedCallEntry(1, 1), -2);
    StartWithIaxSide();
    // Removes the codec that StartWithIaxSide() added, so the lists compared below hold nothing
    // but the five codecs that follow.
    api.ClearCodecs();
    for (int codec : {CODEC_PCMU, CODEC_TELEPHONE_EVENT, CODEC_G723, CODEC_ILBC_20, CODEC_H263_1998})
        api.AddCodec(codec);
    // Only what SIP can use, and of that what IAX2 can use too.
    EXPECT_EQ(Engine().sip->GetCodecs(),
              (std::list<int>{CODEC_PCMU, CODEC_TELEPHONE_EVENT, CODEC_ILBC_20, CODEC_H263_1998}));
    // Of the five, G723 reaches neither list, the telephone event and H263 codecs reach SIP alone,
    // and PCMU and iLBC 20 reach both. The order of adding is kept.
    EXPECT_EQ(iax->GetCodecs(), (std::list<int>{CODEC_PCMU, CODEC_ILBC_20}));
    EXPECT_EQ(api.ClearCodecs(), -2) << "also after clearing";
    EXPECT_TRUE(Engine().sip->GetCodecs().empty());
    EXPECT_TRUE(iax->GetCodecs().empty());

    EXPECT_EQ(api.AddUser(2, "u", "p", "h", "d", "n", ""), CM_NO_HANDLE);
    EXPECT_EQ(api.AddUser(-1, "u", "p", "h", "d", "n", ""), CM_NO_HANDLE);
    EXPECT_EQ(api.ReservedUserEntry(nullptr, 0), -2);
    // An answer of 0 would show through the -2 expected below if a request were passed to IAX2.
    iax->answer = 0;
    EXPECT_EQ(api.ReservedCallEntry(kIaxHandle, 1), -2);
    EXPECT_TRUE(Asked().empty());

    // Entries that only the SIP side has (peers, presence, messaging,
    // voicemail, video, transfer requests): a handle the SIP side does not
    // know, even one the IAX2 side holds, gives -2 and IAX2 is not asked.
    EngineHandle out = 0;
    // All the calls in the braces run before the first comparison, so a failure gives the number
    // but not the entry. The braced list also needs all its entries to have the same return type.
    for (long result :
         {api.CallAcceptTransferRequest(1, &out), api.CallRejectTransferRequest(1),
          api.AddPeer(kIaxHandle, "bob", "example.com", &out), api.RemovePeer(1), api.StartMwi(kIaxHandle, 1),
          api.CallEnableVideo(1), api.CallDisableVideo(1), api.EndServerSubscription(1, 1, nullptr),
          api.SubscriptionAccept(1, 1, "note"), api.AddContact(kIaxHandle, "bob", &out, 0, 0), api.RemoveContact(1),
          api.RefreshContact(1), api.PublishStatus(kIaxHandle, 1, "online", 0),
          api.SendPagerMessage(1, 2, "hi", &out), api.SetMessageComposingState(1, 1)})
        EXPECT_EQ(result, -2);
    EXPECT_TRUE(Asked().empty());
}

// There is no start and no exchange of the IAX2 side here, so the refusals come from an engine
// with nothing running, whatever the handle.
TEST_F(CallSlotRouting, EverySlotRefusesBeforeStart)
{
    EngineHandle out = 0;
    for (long result :
         {api.CallRinging(1), api.CallAccept(1), api.CallReject(1), api.CallHold(1), api.CallUnhold(1),
          api.CallTransfer(1, "x"), api.CallTransferAttended(1, 2), api.CallHangup(1), api.CallSendDtmf(1, 1),
          api.CallOpenRecording(1, "x.wav", 1), api.CallStartRecording(1), api.CallStopRecording(1),
          api.CallCloseRecording(1), api.CallCreate(1, "x", &out), api.SetIaxUserEncryption(1, 1),
          api.StopPresencePublication(1)})
        EXPECT_EQ(result, -2);
    EXPECT_EQ(api.AddUser(CM_PROTOCOL_IAX2, "u", "p", "h", "d", "n", ""), CM_NO_HANDLE);
}

}  // namespace
