// The phone model on the real engine: alice registers at kamailio, calls go to and come from sipp.
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "foundation/tag_map.h"
#include "kamailio_peer.h"
#include "phone_fixture.h"
#include "read_file.h"
#include "required_programs.h"
#include "sipp_peer.h"

using namespace std::chrono_literals;

namespace {

// Runs the phone model on the real engine against real SIP peers: a registrar for the registration
// test, scripted callers and callees for the call tests. Start writes the settings file first,
// then builds the model and applies the options, since a file written later would be missed at
// loading. Engine results arrive as events, so the tests wait through PumpUntil, which runs the
// event pump between checks. The recording window deletes a call when it ends, so a call pointer
// is good only until that event, and the tests keep serials, recorded texts or the window's shown
// pointer instead.
class PhoneEngineTest : public PhoneTest {
protected:
    // Runs the event pump until `done` holds; false after `limit`.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 15000ms)
    {
        return PumpEngineUntil(done, limit);
    }
    std::string Account(const std::string& extra)
    {
        return "<account><name>alice</name><username>alice</username><password>alicepw</password>" + extra +
               "</account>";
    }
    // Random ports are switched off so that the engine listens on the port this fixture picked,
    // which the incoming-call test later compares with the engine's log.
    std::string SipPort() { return "<sip_options><use_random_port>0</use_random_port><port>" + std::to_string(sipPort) +
               "</port></sip_options>"; }
    void Start(const std::string& accountKeys)
    {
        WriteSettingsFile("Config.xml", ConfigWithAccounts(Account(accountKeys), SipPort()));
        MakePhone();
        phone->LoadSkinDefaults();
        phone->ApplyOptions();
        ASSERT_TRUE(IsLibraryStarted());
    }
    std::string Injection(const std::string& row)
    {
        // The file is in the form sipp reads with its -inf option: the first line sets the order
        // in which rows are taken, and semicolons part the fields of a row. The temporary stream
        // closes at the end of its statement, so the file is complete before the path is returned.
        std::string path = dir.File("calls.csv");
        std::ofstream(path) << "SEQUENTIAL\n" << row << "\n";
        return path;
    }
    // The states a call went through while `done` came true. The call is looked up by its
    // serial at each step: a call that ends is deleted by the model, and following stops there.
    std::vector<long> FollowStates(uint64_t serial, const std::function<bool(const CCall&)>& done)
    {
        std::vector<long> states;
        PumpUntil([&] {
            const CCall* call = phone->FindCallBySerial(serial);
            if (!call)
                return true;
            // Repeats are folded: polls that see dialing, dialing, ringing, established give three
            // entries. A state that comes and goes within one pump step is not seen.
            if (states.empty() || states.back() != call->GetState())
                states.push_back(call->GetState());
            // The state is recorded before the condition is tested, so the state that ends the
            // wait is in the result too.
            return done(*call);
        });
        return states;
    }

    // The engine's log file of this test (the debug log is on in every test's settings).
    std::string EngineLog()
    {
        std::string text;
        // The home folder is searched by name prefix, since rfind with position 0 matches only at
        // the start. Several matching files are joined in the order the directory gives them.
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            if (entry.path().filename().string().rfind("logfile_", 0) == 0)
                text += ReadFile(entry.path());
        return text;
    }

    // Where the engine listens for SIP over UDP, as its log says ("host:port"); it
    // binds the host's default source address, not the loopback.
    std::string EngineSipAddress()
    {
        const std::string marker = "UDP transport on ";
        std::string log = EngineLog();
        size_t at = log.find(marker);
        // Without the marker the loopback address and the chosen port are returned. Otherwise the
        // text from behind the marker up to the line's end is taken; with no line end, substr
        // stops at the end of the log.
        if (at == std::string::npos)
            return "127.0.0.1:" + std::to_string(sipPort);
        at += marker.size();
        return log.substr(at, log.find_first_of("\r\n", at) - at);
    }

    // Picked once as the fixture object is made, so the settings and the address checks of one
    // test agree on it.
    int sipPort = FreeUdpPort();
};

}  // namespace

TEST_F(PhoneEngineTest, AliceRegistersIsRecreatedOnAChangedPasswordAndIsSavedOnExit)
{
    REQUIRE_PROGRAMS("kamailio");
    KamailioPeer kamailio;
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    // The registrar's port is known only once it runs, so it goes into the account's host, while
    // the context stays without a port.
    Start("<host>127.0.0.1:" + std::to_string(kamailio.Port()) + "</host><context>127.0.0.1</context>");
    CAccount& alice = *phone->GetOptions().accounts.Item(0);
    ASSERT_TRUE(PumpUntil([&] { return alice.IsRegistered(); })) << kamailio.Log();
    EXPECT_TRUE(Logged("0 Account 'alice@127.0.0.1' registered (SIP), new voice messages: 0, old voice messages: 0."))
        << ::testing::PrintToString(Lines());
    EXPECT_NE(kamailio.Command("ul.dump").find("alice"), std::string::npos);

    // A changed password: a new engine account, which the registrar refuses.
    IUserControl* before = alice.GetUserControl();
    // The new password alone is not enough: the changed mark is what makes the account be built
    // again when the options are applied.
    alice.SetPassword("wrongpw");
    alice.SetChanged(true);
    phone->ApplyOptions();
    EXPECT_NE(alice.GetUserControl(), before);
    ASSERT_TRUE(PumpUntil([&] { return alice.GetRegistrationError() != 0; })) << kamailio.Log();
    EXPECT_EQ(alice.GetState(), kAccountUnregistered);
    // The first engine account left the registrar when it was replaced.
    EXPECT_TRUE(PumpUntil([&] { return kamailio.Command("ul.dump").find("alice") == std::string::npos; }, 5000ms));

    // The right password brings back a live registration, so that deleting the model below has
    // something to withdraw.
    alice.SetPassword("alicepw");
    alice.SetChanged(true);
    phone->ApplyOptions();
    ASSERT_TRUE(PumpUntil([&] { return alice.IsRegistered(); }));
    // Deleting the model writes the settings files, so they are read only after this. The alice
    // reference ends here as well.
    phone.reset();
    for (const char* file : {"Config.xml", "Privacy.xml", "Contacts.xml"})
        EXPECT_TRUE(HasSettingsFile(file)) << file;
    EXPECT_EQ(ReadSettingsFile("Config.xml").find("alicepw"), std::string::npos);
    EXPECT_TRUE(PumpUntil([&] { return kamailio.Command("ul.dump").find("alice") == std::string::npos; }, 5000ms))
        << "deleting the model unregisters";
}

TEST_F(PhoneEngineTest, DialledCallsRingAreAnsweredEndAndFail)
{
    REQUIRE_PROGRAMS("sipp");
    Start("<context>127.0.0.1</context><register_on_startup>0</register_on_startup>");
    SetLogLevel(kLogDetail);

    // Rings, is answered, and is hung up here.
    SippPeer ringing;
    int sippPort = FreeUdpPort();
    ASSERT_TRUE(ringing.Start("uas_ring_answer.xml", sippPort, "", 1, {"-set", "rtp", std::to_string(FreeUdpPort())}));
    wxString target = "sip:bob@127.0.0.1:" + std::to_string(sippPort);
    EXPECT_EQ(phone->StripDialChars(target), target) << "a SIP address keeps its characters";
    CCall* call = phone->CreateCall(nullptr, target, "");
    ASSERT_NE(call, nullptr);
    // The serial is kept because the call may be deleted while events are pumped; the pointer is
    // fetched again by serial afterwards.
    const uint64_t serial = call->GetSerial();
    std::vector<long> states = FollowStates(serial, [](const CCall& followed) { return followed.IsEstablished(); });
    EXPECT_EQ(states, (std::vector<long>{kCallDialing, kCallRinging, kCallEstablished}));
    call = phone->FindCallBySerial(serial);
    ASSERT_NE(call, nullptr) << "the call ended: " << ::testing::PrintToString(window.seen) << "\n"
                             << ringing.Messages() << ringing.Errors() << EngineLog();
    EXPECT_EQ(window.seen.back(), "SelectCall " + ToUtf8(target));
    // The model lets go of the call before it is deleted, or its line slot would point to freed
    // memory. Deleting it hangs up, which lets the sipp scenario finish with 0.
    phone->RemoveCall(call);
    delete call;
    EXPECT_EQ(ringing.Wait(10s), 0) << ringing.Errors();

    // The other side hangs up: a normal end, no box.
    SippPeer hangingUp;
    sippPort = FreeUdpPort();
    ASSERT_TRUE(hangingUp.Start("uas_answer_then_bye.xml", sippPort));
    window.seen.clear();
    call = phone->CreateCall(nullptr, "sip:bob@127.0.0.1:" + std::to_string(sippPort), "");
    ASSERT_NE(call, nullptr);
    // Only the start of the text is compared, as number and cause follow it. By then the window
    // has deleted the call, so its pointer is not used again.
    ASSERT_TRUE(PumpUntil([&] { return !window.seen.empty() && window.seen.back().rfind("OnCallEnded", 0) == 0; }));
    EXPECT_TRUE(Logged("0 Normal call terminate"));
    for (const std::string& seen : window.seen)
        EXPECT_EQ(seen.find("ShowError"), std::string::npos) << seen;
    EXPECT_EQ(hangingUp.Wait(10s), 0) << hangingUp.Errors();

    // Busy: rejected, with the cause in the error box's tags.
    SippPeer busy;
    sippPort = FreeUdpPort();
    ASSERT_TRUE(busy.Start("uas_busy.xml", sippPort));
    window.seen.clear();
    call = phone->CreateCall(nullptr, "sip:bob@127.0.0.1:" + std::to_string(sippPort), "");
    ASSERT_NE(call, nullptr);
    // The error box is reported after the call's end, so waiting for it means that the ended state
    // has been recorded too.
    ASSERT_TRUE(PumpUntil([&] { return !window.seen.empty() && window.seen.back() == "ShowError error_create_call"; }));
    ASSERT_FALSE(window.endedStates.empty());
    EXPECT_EQ(window.endedStates.back(), kCallRejected);
    EXPECT_EQ(ToUtf8(ExpandTags("{error_code}")), "17");
    EXPECT_EQ(busy.Wait(10s), 0) << busy.Errors();
}

TEST_F(PhoneEngineTest, IncomingCallsAreShownAnsweredOrRefusedWhenBlocked)
{
    REQUIRE_PROGRAMS("sipp");
    Start("<context>127.0.0.1</context><register_on_startup>0</register_on_startup>");
    const std::string us = EngineSipAddress();
    // With no colon in the address, npos + 1 wraps to 0, the whole text is compared and the check
    // fails.
    ASSERT_EQ(us.substr(us.find(':') + 1), std::to_string(sipPort));

    SippPeer caller;
    ASSERT_TRUE(caller.Start("uac_call_bye.xml", FreeUdpPort(), us, 1, {"-s", "alice"}));
    ASSERT_TRUE(PumpUntil([&] { return window.shown != nullptr; }))
        << caller.Errors() << EngineLog();
    CCall* call = window.shown;
    EXPECT_EQ(call->GetFlags().Get(), 0x8402u);
    EXPECT_EQ(ToUtf8(call->GetNumber()), "sipp");
    EXPECT_EQ(phone->IndexOfLineCall(call), 0u);
    EXPECT_TRUE(call->Accept());
    // The window clears its shown pointer in OnCallEnded, just before it deletes the call, so the
    // local pointer is dead after this wait.
    ASSERT_TRUE(PumpUntil([&] { return window.shown == nullptr; })) << "the caller's BYE ends it";
    EXPECT_EQ(caller.Wait(10s), 0) << caller.Errors();
    EXPECT_GE(caller.CountMessages("SIP/2.0 200 OK"), 1);

    // A blocked caller: a final refusal, a history record, no dialog.
    phone->GetPrivacyRules().SetRule("sipp", true, true);
    window.seen.clear();
    size_t history = phone->GetHistoryCount();
    SippPeer blocked;
    // The injected row gives the scenario its three fields, and the limit of one keeps a single
    // call open at a time.
    ASSERT_TRUE(blocked.Start("uac_invite_final.xml", FreeUdpPort(), us, 1,
                              {"-inf", Injection("alice;sip:alice@127.0.0.1;purpose=info"), "-l", "1"}));
    ASSERT_TRUE(PumpUntil([&] { return phone->GetHistoryCount() == history + 1; })) << blocked.Errors();
    EXPECT_EQ(blocked.Wait(15s), 0) << blocked.Errors();
    for (const std::string& seen : window.seen)
        EXPECT_EQ(seen.find("ShowIncomingCall"), std::string::npos) << seen;
}
