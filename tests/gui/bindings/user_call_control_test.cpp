// Every command of an account's and a call's control and the engine slots it becomes.
#include "binding_fixture.h"

namespace {

class UserAndCallControls : public BindingTest {
protected:
    void SetUp() override
    {
        EngineTableDouble::Instance().StandInAccounts(true);
        BindingTest::SetUp();
        AttachEngine(&phone);
        ASSERT_EQ(StartLibrary(5060, 4569), 0);
        EngineTableDouble::Instance().ClearCalls();
    }
    void TearDown() override
    {
        BindingTest::TearDown();
        EngineTableDouble::Instance().StandInAccounts(false);
    }
    std::vector<std::string> Slots() { return EngineTableDouble::Instance().Texts(); }

    IPhoneHandler phone;
};

struct Row {
    const char* command;
    std::function<long()> run;
    // The complete list in call order: an extra, missing or swapped call fails the row, and an
    // empty list means the command must reach no slot.
    std::vector<std::string> slots;
};

}  // namespace

TEST_F(UserAndCallControls, EveryUserCommandBecomesItsSlots)
{
    auto* user = new CUserControl(11, nullptr);
    ICallHandler callHandler;
    IPeerHandler peerHandler;
    ICallControl* call = nullptr;
    IPeerControl* peer = nullptr;
    // Some commands do more than pass their arguments on. PublishStatus publishes for 1 but stops
    // the publication for 0; SetRport becomes two calls; AddCodec(16) returns 0 without reaching
    // the engine; the second argument of SetDtmfMode is not passed on; a null STUN server becomes
    // -1. The fax row stands last because the call it leaves is checked after the loop.
    const Row rows[] = {
        {"Register", [&] { return user->Register(60); }, {"SetUserRegisterExpiry(11, 60)", "RegisterUser(11)"}},
        {"Unregister", [&] { return user->Unregister(); }, {"UnregisterUser(11)"}},
        {"PublishStatus 1", [&] { return user->PublishStatus(1, "Online"); }, {"PublishStatus(11, 1, Online, 600)"}},
        {"PublishStatus 0", [&] { return user->PublishStatus(0, "Offline"); }, {"StopPresencePublication(11)"}},
        {"AddContact", [&] { return user->AddContact("bob", &peerHandler, &peer); }, {"AddContact(11, bob, 1800, -1)"}},
        {"CreateCall", [&] { return user->CreateCall("555", &callHandler, &call); }, {"CallCreate(11, 555)"}},
        {"StartMwi", [&] { return user->StartMwi(3600); }, {"StartMwi(11, 3600)"}},
        {"SetAuthUserName", [&] { return user->SetAuthUserName("auth"); }, {"SetUserAuthName(11, auth)"}},
        {"SetRport", [&] { return user->SetRport(true, false); },
         {"SetUserRport(11, 1)", "SetUserRportForMedia(11, 0)"}},
        {"ClearCodecs", [&] { return user->ClearCodecs(); }, {"ClearUserCodecs(11)"}},
        {"AddCodec", [&] { return user->AddCodec(3); }, {"AddUserCodec(11, 3)"}},
        {"AddCodec 16", [&] { return user->AddCodec(16); }, {}},
        {"SetDtmfMode", [&] { return user->SetDtmfMode(2, 1); }, {"SetUserDtmfMode(11, 2)"}},
        {"SetTransport", [&] { return user->SetTransport(0); }, {"SetUserTransport(11, 0)"}},
        {"SetSrtpMode", [&] { return user->SetSrtpMode(1); }, {"SetUserSrtpMode(11, 1)"}},
        {"SetStunServer none", [&] { return user->SetStunServer(nullptr); }, {"SetUserStunServer(-1, 11)"}},
        {"AddStunPort", [&] { return user->AddStunPort(&callHandler); }, {"AddStunPort(11, handler)"}},
        {"SetForceRfc3264", [&] { return user->SetForceRfc3264(true); }, {"SetUserForceRfc3264(11, 1)"}},
        {"SendFax", [&] { return user->SendFax("556", "/tmp/doc.tiff", 7, &callHandler, &call); },
         {"ConvertFaxDocument(/tmp/doc.tiff, 1, 0, 0)"}},
    };
    for (const Row& row : rows) {
        EngineTableDouble::Instance().ClearCalls();
        // The call is released after the clear, so any slot its release used would show up in this
        // row: StartMwi, which follows CreateCall, thus also checks that releasing a created call
        // is silent. Nulling the pointer prevents a second release.
        if (call) {
            call->Release();
            call = nullptr;
        }
        EXPECT_EQ(row.run(), 0) << row.command;
        EXPECT_EQ(Slots(), row.slots) << row.command;
    }
    ASSERT_NE(peer, nullptr);
    // SendFax has so far only asked for the document's conversion, with no CallCreate, yet it
    // already hands out a control that the caller must release.
    ASSERT_NE(call, nullptr) << "the pending fax call";
    call->Release();
    peer->Release();

    // The forced -2 comes from the first of Register's two slots; it is returned as it is and
    // RegisterUser is skipped.
    EngineTableDouble::Instance().SetResult("SetUserRegisterExpiry", -2);
    EngineTableDouble::Instance().ClearCalls();
    EXPECT_EQ(user->Register(60), -2);
    EXPECT_EQ(Slots(), std::vector<std::string>{"SetUserRegisterExpiry(11, 60)"}) << "no registration then";
    EngineTableDouble::Instance().SetResult("CallCreate", -2);
    // The pointer still names the control released above; it is nulled so that the check after the
    // failed CreateCall can show that nothing was written to it.
    call = nullptr;
    EXPECT_EQ(user->CreateCall("555", &callHandler, &call), -2);
    EXPECT_EQ(call, nullptr) << "untouched on failure";

    EngineTableDouble::Instance().ClearCalls();
    // The release unregisters although the Unregister row has already run and the last Register
    // failed, so it does not depend on an earlier successful Register.
    user->Release();
    EXPECT_EQ(Slots(), std::vector<std::string>{"UnregisterUser(11)"}) << "kept until its unregistered event";
}

TEST_F(UserAndCallControls, EveryCallCommandBecomesItsSlots)
{
    ICallHandler handler;
    auto* call = new CCallControl(21, "555", &handler);
    auto* other = new CCallControl(22, "556", &handler);
    // Built without a handler and so not registered with the wrapper: as a transfer target it is
    // passed to the engine as 0, not 23, while the registered other goes through as 22.
    auto* stranger = new CCallControl(23);
    // Accept turns video off before it answers. Record opens the file before starting and, for a
    // null path, stops before closing. Reject and Hangup leave the control's handle in place, so
    // the rows after them still address 21.
    const Row rows[] = {
        {"Hold", [&] { return call->Hold(); }, {"CallHold(21)"}},
        {"Unhold", [&] { return call->Unhold(); }, {"CallUnhold(21)"}},
        {"MuteMicrophone", [&] { return call->MuteMicrophone(); }, {"SetInputMute(21, 1)"}},
        {"UnmuteMicrophone", [&] { return call->UnmuteMicrophone(); }, {"SetInputMute(21, 0)"}},
        {"MuteSpeaker", [&] { return call->MuteSpeaker(); }, {"SetOutputMute(21, 1)"}},
        {"UnmuteSpeaker", [&] { return call->UnmuteSpeaker(); }, {"SetOutputMute(21, 0)"}},
        {"Accept", [&] { return call->Accept(); }, {"CallDisableVideo(21)", "CallAccept(21)"}},
        {"Reject", [&] { return call->Reject(); }, {"CallReject(21)"}},
        {"Hangup", [&] { return call->Hangup(); }, {"CallHangup(21)"}},
        {"Ring", [&] { return call->Ring(); }, {"CallRinging(21)"}},
        {"Record", [&] { return call->Record("/tmp/r.wav", 1); },
         {"CallOpenRecording(21, /tmp/r.wav, 1)", "CallStartRecording(21)"}},
        {"Record stop", [&] { return call->Record(nullptr, 0); },
         {"CallStopRecording(21)", "CallCloseRecording(21)"}},
        {"SendDtmf", [&] { return call->SendDtmf(11); }, {"CallSendDtmf(21, 11)"}},
        {"EnableVideo", [&] { return call->EnableVideo(true); }, {"CallEnableVideo(21)"}},
        {"DisableVideo", [&] { return call->EnableVideo(false); }, {"CallDisableVideo(21)"}},
        {"TransferTo", [&] { return call->TransferTo(other); }, {"CallTransferAttended(21, 22)"}},
        {"TransferTo unregistered", [&] { return call->TransferTo(stranger); }, {"CallTransferAttended(21, 0)"}},
        {"Transfer", [&] { return call->Transfer("sip:x@h"); }, {"CallTransfer(21, sip:x@h)"}},
    };
    for (const Row& row : rows) {
        EngineTableDouble::Instance().ClearCalls();
        EXPECT_EQ(row.run(), 0) << row.command;
        EXPECT_EQ(Slots(), row.slots) << row.command;
    }
    EngineTableDouble::Instance().ClearCalls();
    EXPECT_EQ(stranger->AcceptTransfer(), 0);
    // Accepting replaces the control's handle: the slot was called with 23, and afterwards the
    // control stands for 1023.
    EXPECT_EQ(stranger->GetHandle(), 1023u);
    EXPECT_EQ(Slots(), std::vector<std::string>{"CallAcceptTransferRequest(23)"});
    EngineTableDouble::Instance().SetResult("CallRejectTransferRequest", -2);
    EXPECT_EQ(other->RejectTransfer(486), -2);
    EXPECT_EQ(other->GetHandle(), 0u) << "stands for nothing, even when refused";
    call->Release();
    other->Release();
    stranger->Release();
}
