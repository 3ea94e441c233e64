// The main window on the real engine: alice calls bob (baresip) through kamailio and hangs up.
#include <gtest/gtest.h>

#include <wx/dcmemory.h>

#include <fstream>
#include <map>
#include <algorithm>
#include <set>

#include "app/skin_commands.h"
#include "baresip_peer.h"
#include "desktop_fixture.h"
#include "foundation/localisation.h"
#include "kamailio_peer.h"
#include "run_shell.h"
#include "skin/command_events.h"
#include "skin/volume.h"
#include "tshark_capture.h"
#include "main_window_fixture.h"
#include "required_programs.h"

using namespace std::chrono_literals;

namespace {

class MainWindowOnTheWire : public MainWindowTest {
protected:
    std::string LastHistoryLine()
    {
        std::ifstream in(settings / "History.txt");
        std::string line, last;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                last = line;
        }
        return last;
    }

    // kamailio with bob (baresip, registered, driven over its control port) and alice in the main window.
    void StartWithBob(bool autoAnswer, int sineHz = 0)
    {
        ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
        proxy = "127.0.0.1:" + std::to_string(kamailio.Port());
        BaresipPeer::Options options;
        options.password = "bobpw";
        options.domain = proxy;
        options.registerAccount = true;
        options.autoAnswer = autoAnswer;
        options.controlPort = FreeTcpPort();
        options.sineHz = sineHz;
        ASSERT_TRUE(bob.Start(FreeUdpPort(), options));
        ASSERT_TRUE(bob.WaitForOutput("200 OK", 10s)) << bob.Output() << kamailio.Log();
        ASSERT_TRUE(OpenRegistered(proxy, sipPort,
                                   "<rtp_options><use_random_port>0</use_random_port><port>" +
                                       std::to_string(rtpPort) + "</port></rtp_options>"))
            << kamailio.Log();
    }

    // Our own ports only: the captures leave out what other tests send meanwhile.
    std::string OurPortsFilter() const
    {
        return "udp and (port " + std::to_string(sipPort) + " or portrange " + std::to_string(rtpPort) + "-" +
               std::to_string(rtpPort + kRtpPorts - 1) + ")";
    }

    static constexpr int kRtpPorts = 8;  // room for the calls of one test, RTP and RTCP each
    int sipPort = FreeUdpPort();
    int rtpPort = FreeUdpPortBlock(kRtpPorts);
    KamailioPeer kamailio;
    BaresipPeer bob;
    std::string proxy;
};

// The key goes to the dialog as a user's key press would (through its char hook).
void PressKey(wxDialog* dialog, int code)
{
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = code;
    key.SetEventObject(dialog);
    dialog->GetEventHandler()->ProcessEvent(key);
}

TEST_F(MainWindowOnTheWire, AliceCallsBobSeesTheCallAndHangsUp)
{
    REQUIRE_PROGRAMS("kamailio", "baresip");
    skin->AddFile("language.strings.english.xml", "<literals used_language=\"english\"><texts>"
                  "<Call.State.Established>Talking</Call.State.Established></texts></literals>");
    ASSERT_TRUE(LoadLanguage("english"));
    ASSERT_NO_FATAL_FAILURE(StartWithBob(true));

    main->GetDialFilter().SetValue("bob");
    Click(1069);
    CCall* call = phone->GetCurrentCallMember();
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return call->IsEstablished(); })) << bob.Output() << kamailio.Log();
    main->Tick(wxPoint(1, 1), wxDateTime::Now());
    EXPECT_EQ(Text("Call.Info.Phone.Value"), "bob");
    EXPECT_EQ(Text("Call.Info.Codec.Value"), "u-law") << "payload 0 (PCMU) by its name in the codec table";
    CEntryActive* row = nullptr;
    CActiveList& list = main->GetActivePage()->GetList();
    for (size_t i = 0; i < list.GetCount() && !row; ++i)
        row = dynamic_cast<CEntryActive*>(list.GetList()->GetEntry(i));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetCall(), call);
    wxBitmap bitmap(170, 40);
    wxMemoryDC dc(bitmap);
    row->Draw(dc, wxRect(0, 0, 170, 40), wxRect(0, 0, 170, 40));
    EXPECT_EQ(ToUtf8(row->GetSkin()->FindChild("Active.Status")->GetText()), "Talking");
    EXPECT_EQ(ToUtf8(row->GetSkin()->FindChild("Active.Codec")->GetText()), "u-law");
    ASSERT_TRUE(main->GetActivePage()->IsShown());
    EXPECT_FALSE(SaveScreenshot(main, "main_window_call_established").empty());

    Click(1071);
    // baresip reports the BYE it got as a reset session.
    EXPECT_TRUE(bob.WaitForOutput("session closed: Connection reset by peer", 10s)) << bob.Output();
    std::string line = LastHistoryLine();
    EXPECT_EQ(line.substr(19, 7), ";0;1;0;") << line;
    EXPECT_EQ(line.substr(line.size() - 3), ";0;") << line;
    EXPECT_GE(line.substr(line.size() - 22, 19), line.substr(0, 19)) << "the end comes after the start";
}

// Runs xdotool in the background, so the event loop keeps running while it types.
void Xdotool(const std::string& arguments)
{
    RunShell("(xdotool " + arguments + " &) >/dev/null 2>&1");
}

}  // namespace

TEST_F(MainWindowOnTheWire, TypedBobIsCalledTheMetersMoveShift3IsAPoundAndHoldIsASendonlyReInvite)
{
    REQUIRE_PROGRAMS("kamailio", "baresip", "tshark", "xdotool");
    // bob sends a tone, so what we play back has a level; the engine runs its virtual
    // audio clock here (no sound card), which measures the levels all the same.
    // The program's command table: Return on the window is "Manual.Dial".
    RegisterSkinCommands();
    skin->AddFile("language.strings.english.xml", "<literals used_language=\"english\"><texts>"
                  "<Call.State.Established>Talking</Call.State.Established>"
                  "<Call.State.Local.Hold>On hold</Call.State.Local.Hold></texts></literals>");
    ASSERT_TRUE(LoadLanguage("english"));
    ASSERT_NO_FATAL_FAILURE(StartWithBob(true, 1000));
    TempDir run;
    TsharkCapture capture(run.File("wire.pcap"));
    ASSERT_TRUE(capture.Start(OurPortsFilter(), "lo"));

    // A busy callee (kamailio answers "busy" with 486): rejected, recorded with its start as its end.
    answers->Answer(kCommandAffirmative);  // the error box of the refusal
    size_t history = phone->GetHistoryCount();
    main->DialNumber("busy", wxString(), false);
    ASSERT_TRUE(PumpUntil([&] { return phone->GetHistoryCount() == history + 1; })) << kamailio.Log();
    {
        std::vector<std::string> fields = TsharkCapture::Fields(LastHistoryLine(), ';');
        ASSERT_GE(fields.size(), 9u) << LastHistoryLine();
        EXPECT_EQ(fields[1], "2") << "rejected";
        EXPECT_EQ(fields[7], fields[0]) << "the end is the start";
    }
    EXPECT_EQ(phone->GetCurrentCallMember(), nullptr);

    // The user types the number into the dial field and presses Return.
    main->Raise();
    wxTextCtrl* field = main->GetDialFilter().GetControl();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(PumpUntil([&] {
        if (!field->HasFocus())
            field->SetFocus();
        return main->IsActive() && field->HasFocus();
    }));
    Xdotool("type --delay 30 bob");
    ASSERT_TRUE(PumpUntil([&] { return ToUtf8(main->GetDialFilter().GetValue()) == "bob"; }))
        << ToUtf8(field->GetValue());
    Xdotool("key Return");
    ASSERT_TRUE(PumpUntil([&] { return phone->GetCurrentCallMember() != nullptr; }));
    CCall* call = phone->GetCurrentCallMember();
    ASSERT_TRUE(PumpUntil([&] { return call->IsEstablished(); })) << bob.Output() << kamailio.Log();

    // The meters run while a call is current: the played tone shows on the speaker's.
    auto* speaker = dynamic_cast<CVolume*>(main->GetSkin()->FindChild("Volume.AudioOut.Volume"));
    ASSERT_NE(speaker, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return speaker->GetLimit() > 0 && speaker->GetLevel() > 0; }))
        << "limit " << speaker->GetLimit() << " level " << speaker->GetLevel();
    main->Tick(wxPoint(1, 1), wxDateTime::Now());
    EXPECT_EQ(Text("Call.Info.State.Value"), "Talking");
    EXPECT_FALSE(SaveScreenshot(main, "main_window_meters").empty());

    // Shift+3 on the window: the pound key as a telephone event in our RTP.
    std::vector<int> keys;
    main->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent& event) {
        keys.push_back(CPhoneWin::DialKeyOf(event));
        event.Skip();
    });
    ASSERT_TRUE(PumpUntil([&] { return main->IsActive(); }));
    Xdotool("key shift+3");
    ASSERT_TRUE(PumpUntil([&] { return std::find(keys.begin(), keys.end(), 1141) != keys.end(); }))
        << ::testing::PrintToString(keys);
    // The event's packets are on the wire before the hold takes the stream away.
    auto events = [&] {
        std::set<std::string> found;
        for (const std::string& line :
             capture.Decode({"-o", "rtp.heuristic_rtp:TRUE", "-o", "rtpevent.event_payload_type_value:101", "-Y",
                             "rtpevent", "-T", "fields", "-e", "rtpevent.event_id"}))
            found.insert(line);
        return found;
    };
    EXPECT_TRUE(PumpUntil([&] { return !events().empty(); }, 10000ms));

    // Hold: a re-INVITE whose offer sends only.
    Click(1070);
    ASSERT_TRUE(PumpUntil([&] { return call->IsLocalHold(); })) << bob.Output();
    EXPECT_TRUE(bob.WaitForOutput("got re-INVITE", 10s)) << bob.Output();
    Click(1071);
    ASSERT_TRUE(PumpUntil([&] { return phone->GetCurrentCallMember() == nullptr && phone->GetLineCall(0) == nullptr; }));
    EXPECT_TRUE(bob.WaitForOutput("session closed", 10s)) << bob.Output();
    capture.Stop();

    // One pass over the capture: the INVITEs' media attributes and the telephone events.
    bool heldSendOnly = false;
    bool offered = false;
    std::set<std::string> tones;
    for (const std::string& line : capture.Decode(
             {"-o", "rtp.heuristic_rtp:TRUE", "-o", "rtpevent.event_payload_type_value:101", "-Y",
              "sip.Method == \"INVITE\" || rtpevent", "-T", "fields", "-E", "separator=|", "-e", "sip.Method", "-e",
              "sip.from.user", "-e", "sdp.media_attr", "-e", "rtpevent.event_id"})) {
        std::vector<std::string> fields = TsharkCapture::Fields(line, '|');
        fields.resize(4);  // an empty last field is not split off
        if (fields[0] == "INVITE" && fields[1] == "alice") {
            // Our telephone-event payload type is the one the events are read with.
            offered = offered || fields[2].find("rtpmap:101 telephone-event") != std::string::npos;
            heldSendOnly = heldSendOnly || fields[2].find("sendonly") != std::string::npos;
        }
        if (!fields[3].empty())
            tones.insert(fields[3]);
    }
    EXPECT_TRUE(offered);
    EXPECT_TRUE(heldSendOnly) << "no re-INVITE with sendonly";
    EXPECT_EQ(tones, std::set<std::string>{"11"}) << "event 11 is the pound key";
}

TEST_F(MainWindowOnTheWire, BobCallsTheDialogShowsHimAnswerConnectsAndAHangUpBeforeTheAnswerClosesIt)
{
    REQUIRE_PROGRAMS("kamailio", "baresip", "tshark");
    // bob sends a tone of his own, so his side of the media does not depend on ours.
    ASSERT_NO_FATAL_FAILURE(StartWithBob(false, 1000));
    TempDir run;
    TsharkCapture capture(run.File("incoming.pcap"));
    ASSERT_TRUE(capture.Start(OurPortsFilter(), "any"));

    // Escape and Return leave the dialog open; its answer button connects.
    std::string shownName;
    bool openAfterKeys = false;
    answers->Add([&](wxDialog* dialog) {
        answers->seen.push_back(ModalAnswers::NameOf(dialog));
        CWindow* name = static_cast<CSkinnedDlg*>(dialog)->GetSkin()->FindChild("Incoming.Name");
        shownName = name ? ToUtf8(name->GetText()) : "";
        PressKey(dialog, WXK_ESCAPE);
        PressKey(dialog, WXK_RETURN);
        openAfterKeys = dialog->IsModal();
        PostCommandData(dialog, kCommandIncomingAnswer, nullptr);
    });
    ASSERT_TRUE(bob.Command("dial", "sip:alice@" + proxy));
    // The call crosses the registrar, the dialog and its answer: on a busy machine that takes a while.
    ASSERT_TRUE(PumpUntil([&] { return phone->GetCurrentCallMember() && phone->GetCurrentCallMember()->IsEstablished(); },
                          30s))
        << "dialogs: " << ::testing::PrintToString(answers->seen) << " call: "
        << (phone->GetCurrentCallMember() ? phone->GetCurrentCallMember()->GetState() : -1) << "\n"
        << bob.Output() << kamailio.Log();
    EXPECT_EQ(answers->seen, std::vector<std::string>{"Dialog.Incoming"});
    EXPECT_NE(shownName.find("bob"), std::string::npos) << shownName;
    EXPECT_TRUE(openAfterKeys);
    // A few seconds of media, then bob hangs up.
    RunEventLoopUntil([] { return false; }, 3000ms);
    ASSERT_TRUE(bob.Command("hangup"));
    ASSERT_TRUE(PumpUntil([&] { return phone->GetCurrentCallMember() == nullptr; })) << bob.Output();
    capture.Stop();
    std::map<std::string, size_t> flows;
    for (const std::string& line : capture.Decode({"-o", "rtp.heuristic_rtp:TRUE", "-Y", "rtp.p_type == 0", "-T",
                                                   "fields", "-E", "separator=|", "-e", "udp.srcport", "-e",
                                                   "udp.dstport"}))
        ++flows[line];
    size_t directions = 0;
    for (const auto& [flow, count] : flows)
        directions += count > 50;
    EXPECT_GE(directions, 2u) << "RTP both ways: " << ::testing::PrintToString(flows);

    // bob calls again and hangs up before the answer: the dialog closes within its pump.
    size_t history = phone->GetHistoryCount();
    answers->Add([&](wxDialog* dialog) {
        answers->seen.push_back(ModalAnswers::NameOf(dialog));
        // Nothing more here: the dialog's own engine pump sees the hang-up and ends it.
        EXPECT_TRUE(bob.Command("hangup"));
    });

    ASSERT_TRUE(bob.Command("dial", "sip:alice@" + proxy));
    ASSERT_TRUE(PumpUntil([&] { return phone->GetHistoryCount() == history + 1; })) << bob.Output();
    EXPECT_EQ(answers->seen, (std::vector<std::string>{"Dialog.Incoming", "Dialog.Incoming"}));
    // The call reports an end other than a normal clearing in the error box; whether the caller's
    // cancel reaches it as one depends on the timing, so the box may or may not come.
    for (const std::string& name : answers->unexpectedNames)
        EXPECT_EQ(name, "Dialog.Error");
    const std::string line = LastHistoryLine();
    EXPECT_EQ(line.substr(19, 5), ";1;0;") << "missed, incoming: " << line;
}
