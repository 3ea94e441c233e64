// The main window's commands and timers over the stand-in engine: menus, exit under a modal box, dial keys,
// languages, error suppression, the debug log, updates, auto-away, speaker mode and the level meters.
#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "foundation/localisation.h"
#include "foundation/tag_map.h"
#include "main_window_fixture.h"
#include "skin/command_events.h"
#include "skin/volume.h"

namespace {

using Texts = std::vector<std::string>;

class Commands : public MainWindowTest {
protected:
    // Records the button commands `id` reaches the window with, before anything else sees them.
    void Watch(int id)
    {
        main->Bind(
            wxEVT_BUTTON, [this, id](wxCommandEvent&) { watched.push_back(id); }, id);
    }
    size_t CountLogged(const std::string& line) const { return std::count(lines.begin(), lines.end(), line); }

    std::vector<int> watched;
};

TEST_F(Commands, MenusBecomeButtonsAndOnlyTheButtonRangeIsConsumed)
{
    Open();
    Watch(1500);
    wxCommandEvent menu(wxEVT_MENU, 1500);
    EXPECT_FALSE(main->ProcessWindowEvent(menu)) << "an id above 1228 travels on";
    EXPECT_TRUE(watched.empty()) << "posted, not run at once";
    Pump();
    EXPECT_EQ(watched, std::vector<int>{1500});

    // 1040 asks whether to switch the log on; No leaves it off.
    main->GetModel()->GetOptions().diagnostics.enableDebugLog = false;
    answers->Answer(kCommandNo);
    wxCommandEvent enable(wxEVT_MENU, 1040);
    EXPECT_TRUE(main->ProcessWindowEvent(enable));
    ASSERT_TRUE(RunEventLoopUntil([this] { return !answers->seen.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(answers->seen, Texts{"Dialog.MessageBox"});
    EXPECT_FALSE(main->GetModel()->GetOptions().diagnostics.enableDebugLog.Get());
}

TEST_F(Commands, ExitDoesNothingUnderAModalBox)
{
    Open();
    bool closedInside = true;
    answers->Add([this, &closedInside](wxDialog* dialog) {
        Click(1029);
        closedInside = main->IsBeingDeleted();
        dialog->EndModal(kCommandAffirmative);
    });
    main->ShowMessage("anything", "Caption.Notice", kMessageOk);
    EXPECT_FALSE(closedInside);
    EXPECT_FALSE(main->IsBeingDeleted());
}

TEST_F(Commands, DialKeysTypeIntoTheSelectionWithoutACall)
{
    Open();
    CEditFilter& filter = main->GetDialFilter();
    ASSERT_NE(filter.GetControl(), nullptr);
    filter.ShowHint();
    Click(1136);
    EXPECT_EQ(ToUtf8(filter.GetValue()), "5") << "the hint gives way";
    filter.SetValue("12");
    filter.GetControl()->SetSelection(1, 2);
    Click(1141);
    EXPECT_EQ(ToUtf8(filter.GetControl()->GetValue()), "1#");

    // With a call current the keys are tones on the call, nothing is typed.
    ASSERT_NE(Dial("555"), nullptr);
    Deliver([](CallManagerCallbacks* cb) { cb->OnCallConnected(2000, 1); });
    EngineTableDouble::Instance().ClearCalls();
    Click(1142);
    EXPECT_EQ(Slots({"CallSendDtmf"}), Texts{"CallSendDtmf(2000, 10)"});

    struct Key {
        int code;
        bool shift;
        int id;
    } keys[] = {{'3', true, 1141}, {'8', true, 1142}, {'C', false, 1145}, {'C', true, 1145},
                {'5', false, 1136}, {'3', false, 1134}, {'7', true, 0},  {'Z', false, 0}};
    for (const Key& key : keys) {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = key.code;
        event.m_shiftDown = key.shift;
        EXPECT_EQ(CPhoneWin::DialKeyOf(event), key.id) << key.code << " shift " << key.shift;
    }
}

TEST_F(Commands, LanguagesLoadByIdAndTheFirstAndLastOfTheRangeAreEnglish)
{
    skin->AddFile("language.strings.english.xml", "<literals used_language=\"english\"><texts/></literals>");
    Open();
    struct Case {
        int id;
        const char* stored;
        bool box;  // the loader's error shown
    } cases[] = {{1162, "german", true}, {1160, "english", false}, {1165, "dutch", true}, {1169, "english", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        answers->seen.clear();
        if (c.box)
            answers->Answer(kCommandAffirmative);
        Click(c.id);
        EXPECT_EQ(ToUtf8(main->GetModel()->GetOptions().general.language.Get()), c.stored);
        EXPECT_EQ(answers->seen.size(), c.box ? 1u : 0u);
        if (!c.box)
            EXPECT_EQ(ToUtf8(ExpandTags("{language}")), "english");
        EXPECT_NE(ReadSettingsFile("Config.xml").find(std::string("<language>") + c.stored + "</language>"),
                  std::string::npos)
            << "saved at once";
    }
}

TEST_F(Commands, ACheckedDontShowAgainSilencesLaterUnforcedErrors)
{
    Open();
    answers->Add([this](wxDialog* dialog) {
        auto* box = dynamic_cast<CMessageDlg*>(dialog);
        ASSERT_NE(box, nullptr);
        CWindow* check = box->GetSkin()->FindChild("Dont.Show.Again");
        ASSERT_NE(check, nullptr);
        EXPECT_TRUE(check->IsShown());
        check->Check(true);
        answers->seen.push_back("first");
        dialog->EndModal(kCommandAffirmative);
    });
    main->ShowError("error_create_call", false);
    main->ShowError("error_create_call", false);
    EXPECT_EQ(answers->seen, Texts{"first"}) << "the second is silenced";
    answers->Add([this](wxDialog* dialog) {
        auto* box = dynamic_cast<CMessageDlg*>(dialog);
        EXPECT_FALSE(box->GetSkin()->FindChild("Dont.Show.Again")->IsShown()) << "forced: no check box";
        answers->seen.push_back("forced");
        dialog->EndModal(kCommandAffirmative);
    });
    main->ShowError("error_create_call", true);
    EXPECT_EQ(answers->seen, (Texts{"first", "forced"}));
    EXPECT_EQ(answers->unexpected, 0);
}

TEST_F(Commands, AReportWithTheLogOffStoresTheLogAndExits)
{
    Open();
    Watch(1029);
    main->GetModel()->GetOptions().diagnostics.enableDebugLog = false;
    main->GetModel()->SaveConfig();
    ASSERT_NE(ReadSettingsFile("Config.xml").find("<enable_debug_log>0</enable_debug_log>"), std::string::npos);
    answers->Answer(kCommandYes);
    Click(1036);
    EXPECT_NE(ReadSettingsFile("Config.xml").find("<enable_debug_log>1</enable_debug_log>"), std::string::npos);
    Pump();
    EXPECT_EQ(watched, std::vector<int>{1029}) << "the exit is posted";
}

TEST_F(Commands, UpdatesAndUrlsFromCalls)
{
    Open();
    PostCommandInt(main, 1148, 7);
    Pump();
    EXPECT_EQ(CountLogged("0 Downloading software update failed, code: 7"), 1u);

    // A downloaded update is only asked about; a Yes starts nothing.
    answers->Answer(kCommandYes);
    Click(1147);
    EXPECT_EQ(answers->seen, Texts{"Dialog.MessageBox"});

    // Only web pages from a call are offered; anything else is logged.
    answers->seen.clear();
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://h/x"})
        main->OnUrlReceived(url, false);
    EXPECT_TRUE(answers->seen.empty());
    EXPECT_EQ(CountLogged("0 URL received on a call not opened: ftp://h/x"), 1u);
    answers->Answer(kCommandNo);
    main->OnUrlReceived("https://example.invalid/page", false);
    EXPECT_EQ(answers->seen, Texts{"Dialog.MessageBox"}) << "asked first";
    EXPECT_EQ(ToUtf8(ExpandTags("{incoming_url}")), "https://example.invalid/page");
    for (const auto& [url, openable] : std::vector<std::pair<const char*, bool>>{
             {"http://a", true}, {"HTTPS://a", true}, {"https:", false}, {"mailto:a@b", false}, {"", false}})
        EXPECT_EQ(IsOpenableUrl(url), openable) << url;
}

TEST_F(Commands, AutoAwayComesOnTheTenthTickAndGoesWithThePointer)
{
    Open(kAliceAccount, "<auto_away>1</auto_away>");
    wxDateTime start = wxDateTime::Now();
    wxPoint still(5, 5);
    for (int tick = 0; tick < 10; ++tick) {
        main->Tick(still, start + wxTimeSpan::Seconds(tick));
        EXPECT_FALSE(main->IsAutoAway()) << "tick " << tick;
    }
    main->Tick(still, start + wxTimeSpan::Seconds(10));
    EXPECT_TRUE(main->IsAutoAway()) << "the counter reached 10 with 10 idle seconds";
    main->Tick(wxPoint(6, 5), start + wxTimeSpan::Seconds(11));
    EXPECT_FALSE(main->IsAutoAway()) << "the pointer moved";
}

TEST_F(Commands, SpeakerModeAppliesOnceAndStoppedMetersStayEmpty)
{
    Open();
    lines.clear();
    main->SetSpeakerMode(true);
    main->SetSpeakerMode(true);
    EXPECT_EQ(CountLogged("3 Audio options applied."), 1u);
    EXPECT_TRUE(main->GetModel()->GetOptions().audio.IsSpeakerMode());
    main->SetSpeakerMode(false);

    main->ApplySpeakerVolume(42);
    EXPECT_EQ(CountLogged("3 Setting speaker volume to 42"), 1u);
    EXPECT_EQ(main->GetModel()->GetOptions().audio.outputVolume.Get(), 42);
    main->ApplyMicrophoneVolume(17);
    EXPECT_EQ(CountLogged("3 Setting micrphone volume to 17"), 1u);

    main->GetModel()->OnAudioLevel(-40, -30);
    main->GetModel()->OnAudioLevel(-20, -10);
    main->StartLevelMeters();
    main->StopLevelMeters();
    main->StopLevelMeters();
    for (const char* name : {"Volume.AudioIn.Volume", "Volume.AudioOut.Volume"}) {
        auto* meter = dynamic_cast<CVolume*>(main->GetSkin()->FindChild(name));
        ASSERT_NE(meter, nullptr) << name;
        EXPECT_EQ(meter->GetLevel(), 0u) << name;
        EXPECT_EQ(meter->GetLimit(), 0u) << name;
    }
}

}  // namespace
