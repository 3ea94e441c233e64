// The small notices: the download's progress window fed from a worker thread, the new-version
// notice, the tip of the day and the about box with its credits.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/html/htmlwin.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/skin_commands.h"
#include "dialog_fixture.h"
#include "dialogs/about_dlg.h"
#include "dialogs/new_version_dlg.h"
#include "dialogs/progress_dlg.h"
#include "dialogs/tip_of_day_dlg.h"
#include "foundation/general_options.h"
#include "foundation/localisation.h"
#include "foundation/tag_map.h"
#include "skin/command_events.h"
#include "skin/skin.h"
#include "skin/skin_manager.h"
#include "skin/volume.h"
#include "skin_fixture.h"

namespace {

// The sizes matter to the tests: the bar is 280 wide, and the expected fills are worked out from
// that. Each dialog also lacks the elements of the others, so the tests open one dialog class on
// another's layout to get a skin without the bar, the switch or the credits view.
constexpr const char* kNoticeSkin = R"(<Color name="Back" color="#e6e6e6"/><Color name="Face" color="#a0b4dc"/>
    <Color name="Level" color="#3caa46"/><Color name="Rest" color="#404040"/>
    <Print name="Text" size="12" font="DejaVu Sans" color="#000000"/>
    <Dialog name="Dialog.Progress" width="300" height="90" brush="Back">
      <Volume name="Progress" left="10" top="10" width="280" height="20" level="Level" limit="Rest"/>
      <Button name="Button.Cancel" left="100" top="45" width="100" height="30" brush="Face" text="Cancel" style="Text"/>
    </Dialog>
    <Dialog name="Dialog.New.Version" width="320" height="140" brush="Back">
      <Static name="New.Version.Text.URL.Above" left="10" top="10" width="300" height="20" style="Text"/>
      <Button name="URL" left="10" top="40" width="300" height="20" style="Text"/>
      <Button name="Check.Next.Week" left="10" top="70" width="20" height="20" brush="Face"/>
    </Dialog>
    <Dialog name="Dialog.TipOfDay" width="320" height="140" brush="Back">
      <Static name="TipOfDay.Normal" left="10" top="10" width="300" height="60" style="Text" text="as the skin has it"/>
      <Button name="Check.TipOfDay" event="Special.Check" left="10" top="80" width="20" height="20" brush="Face"/>
      <Button name="Button.Next" event="Wizard.Next" left="200" top="80" width="100" height="30" brush="Face" text="Next" style="Text"/>
    </Dialog>
    <Dialog name="Dialog.About" width="420" height="300" brush="Back">
      <Native name="About.Libraries" class="wxHtmlWindow" left="10" top="10" width="400" height="240"/>
      <Button name="Button.Reset.Certificate" left="10" top="260" width="100" height="30" brush="Face" text="Reset" style="Text"/>
    </Dialog>)";

// Builds a whole language file in memory. The tips count from zero, so LanguageWithTips(2) holds
// "tip 0" and "tip 1", and a tip's text carries the same number that GetCurrentTip returns.
std::string LanguageWithTips(int tips)
{
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<literals used_language="english" used_lang="en"><Texts/>
  <dialogs><New.Version.Text.URL.Above>Version {version_remote} is out</New.Version.Text.URL.Above></dialogs>)";
    // With no tips the whole "tips" element is left out, which is the state the fixture starts and
    // ends with.
    if (tips > 0) {
        xml += "<tips>";
        for (int n = 0; n < tips; ++n)
            xml += "<t" + std::to_string(n) + ">tip " + std::to_string(n) + "</t" + std::to_string(n) + ">";
        xml += "</tips>";
    }
    return xml + "</literals>";
}

// Loads the notices' skin and a language file without tips. A test that needs tips calls
// UseLanguage again before it creates its dialog.
class Notices : public DialogTest {
protected:
    void SetUp() override
    {
        SetUpDialogs(kNoticeSkin, true);
        // A fatal failure inside SetUpDialogs returns only from that function, so it has to be
        // checked here before the skin is used.
        if (HasFatalFailure())
            return;
        // Files asked for by name come from the in-memory skin, where UseLanguage puts them. The
        // lambda holds this fixture, so TearDown has to remove it before the fixture goes away.
        SetSkinFileOpener([this](const wxString& name) { return skin->OpenFile(name); });
        UseLanguage(0);
    }
    void TearDown() override
    {
        // Later tests of this program see no tips and no dialog texts.
        if (skin)
            UseLanguage(0);
        // Comes after the last UseLanguage, which still needs the opener, and before the base
        // class takes down what the opener refers to.
        SetSkinFileOpener(nullptr);
        DialogTest::TearDown();
    }
    // Stores the file under the name of the English language and loads it again. Tests call this
    // several times, and each call has to take the place of the tips before it. The assertion ends
    // only this helper, not the calling test.
    void UseLanguage(int tips)
    {
        skin->AddFile("language.strings.english.xml", LanguageWithTips(tips));
        ASSERT_TRUE(LoadLanguage("english")) << std::string(GetLanguageError().utf8_str());
    }
    // Clicking only posts the element's command. Running the pending events here means its handler
    // is done when Click returns, so a test can check the result on the next line.
    static void Click(wxWindow* host, CWindow* element)
    {
        element->OnClick(host, element);
        wxTheApp->ProcessPendingEvents();
    }
};

// Records on the GUI thread each report that reached it.
class CRecordingProgress : public CProgressDlg {
public:
    CRecordingProgress() : CProgressDlg(CSkin::CreateWindow("Dialog.Progress"), nullptr) {}
    // One report passes here twice when it comes from a worker: first on the worker's thread,
    // where the base class hands it over, and later on the GUI thread, where it is recorded.
    void Update(uint64_t now, uint64_t total) override
    {
        // With this check only the GUI thread touches the vector, so it needs no lock.
        if (wxIsMainThread())
            arrived.push_back(now);
        CProgressDlg::Update(now, total);
    }
    std::vector<uint64_t> arrived;
};

TEST_F(Notices, TheProgressBarShowsEachReport)
{
    CProgressDlg dialog(CSkin::CreateWindow("Dialog.Progress"), nullptr);
    CVolume* bar = dialog.GetBar();
    ASSERT_NE(bar, nullptr);
    // Before the first report the bar has a limit of 1 and a level of 0, so it is empty.
    EXPECT_EQ(bar->GetLimit(), 1u);
    EXPECT_EQ(bar->GetLevel(), 0u);
    EXPECT_FALSE(dialog.IsCancelled());
    // The fill is 280 * level / total, rounded down: 500 of 1000 gives 140. A report beyond the
    // total stays one short of it, so 1500 of 1000 gives level 999 and 279.72, cut to 279. A total
    // of 0 gives an empty bar, and the last case needs more than 32 bits.
    struct Case {
        uint64_t now;
        uint64_t total;
        uint64_t level;
        uint64_t fill;
    } cases[] = {
        {1000, 1000, 1000, 280}, {500, 1000, 500, 140}, {5, 0, 0, 0},
        {1500, 1000, 999, 279},  {0, 100, 0, 0},        {uint64_t{6} << 32, uint64_t{6} << 32, uint64_t{6} << 32, 280},
    };
    // The same dialog takes all the cases in turn, so each report has to replace both the limit
    // and the level of the one before, also when the limit goes from 1000 to 0 and back.
    for (const Case& c : cases) {
        dialog.Update(c.now, c.total);
        EXPECT_EQ(bar->GetLimit(), c.total) << c.now << "/" << c.total;
        EXPECT_EQ(bar->GetLevel(), c.level) << c.now << "/" << c.total;
        EXPECT_EQ(bar->GetFill(), c.fill) << c.now << "/" << c.total;
    }
    // A skin without the bar: reports change nothing and break nothing.
    CProgressDlg bare(CSkin::CreateWindow("Dialog.TipOfDay"), nullptr);
    EXPECT_EQ(bare.GetBar(), nullptr);
    bare.Update(1, 2);
}

TEST_F(Notices, ReportsFromAWorkerArriveInOrder)
{
    CRecordingProgress dialog;
    constexpr uint64_t kReports = 1000;
    std::thread worker([&] {
        for (uint64_t now = 1; now <= kReports; ++now)
            dialog.Update(now, kReports);
    });
    // Joining before any event is processed leaves all 1000 reports waiting, and it makes reading
    // the vector on this thread free of a race.
    worker.join();
    EXPECT_TRUE(dialog.arrived.empty()) << "nothing runs before the engine's events do";
    ProcessEngineEvents();
    // Has to be fatal, because the loop below indexes the vector up to this size.
    ASSERT_EQ(dialog.arrived.size(), kReports);
    // The worker counts from 1, so the report at index 0 is 1 and the one at index 999 is 1000.
    for (uint64_t n = 0; n < kReports; ++n)
        ASSERT_EQ(dialog.arrived[n], n + 1) << "report " << n;
    EXPECT_EQ(dialog.GetBar()->GetLevel(), kReports);
    EXPECT_EQ(dialog.GetBar()->GetFill(), 280u) << "the last report fills the bar";
}

TEST_F(Notices, CancelKeepsTheWindowAndTheWorkerSeesIt)
{
    CProgressDlg dialog(CSkin::CreateWindow("Dialog.Progress"), nullptr);
    dialog.Show();
    // Set by the worker after its loop, to show that it left because of the cancel.
    std::atomic<bool> stopped{false};
    uint64_t chunks = 0;
    // A transfer that reports after every chunk until it is cancelled.
    std::thread worker([&] {
        // The worker polls the dialog from its own thread. Cancelling sends it no message, so a
        // transfer notices at its next look.
        while (!dialog.IsCancelled()) {
            ++chunks;
            std::this_thread::yield();
        }
        stopped = true;
    });
    // The cancel handler has run when Click returns, so the worker's loop can end and the join
    // below can return.
    Click(&dialog, dialog.GetSkin()->FindChild("Button.Cancel"));
    worker.join();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(dialog.IsCancelled());
    EXPECT_TRUE(dialog.IsShown()) << "its owner closes it";

    // Escape (posted by the dialog's key handling) and a close request do the same.
    for (int how = 0; how < 2; ++how) {
        // A new dialog for each way, because the one above is already cancelled and would pass
        // without doing anything.
        CProgressDlg other(CSkin::CreateWindow("Dialog.Progress"), nullptr);
        other.Show();
        if (how == 0)
            PostCommandData(&other, kCommandEscape, nullptr);
        else
            other.Close();
        // The escape command is only posted, so it takes effect here. For the close request the
        // window has to be still shown afterwards.
        wxTheApp->ProcessPendingEvents();
        EXPECT_TRUE(other.IsCancelled()) << how;
        EXPECT_TRUE(other.IsShown()) << how;
    }
}

TEST_F(Notices, TheNewVersionNotice)
{
    // SetUp loaded the language before this tag had a value, so the expected "Version 9.9 is out"
    // also shows that the placeholder is filled in after loading.
    SetTag("{version_remote}", "9.9");
    for (bool checked : {false, true}) {
        CNewVersionDlg dialog(CSkin::CreateWindow("Dialog.New.Version"), nullptr, "https://example.org/kq.tar", checked);
        EXPECT_EQ(dialog.IsCheckNextWeek(), checked) << "starts as given";
        EXPECT_EQ(std::string(dialog.GetSkin()->FindChild("URL")->GetText().utf8_str()), "https://example.org/kq.tar");
        EXPECT_EQ(std::string(dialog.GetSkin()->FindChild("New.Version.Text.URL.Above")->GetText().utf8_str()),
                  "Version 9.9 is out");
    }

    // Checking the switch and cancelling: the notice keeps quiet for a week.
    CLauncherStub browser;
    // The space and the semicolon would split this address if it went through a shell command
    // line.
    CNewVersionDlg dialog(CSkin::CreateWindow("Dialog.New.Version"), nullptr, "https://example.org/a b;ls", false);
    bool openAfterLink = false;
    // No deadline until the link has been clicked; the first step then sets one 30 seconds ahead.
    auto giveUp = std::chrono::steady_clock::time_point::max();
    // ShowModal blocks, so the steps run from inside its event loop. A step that returns false is
    // tried again later, and one that returns true hands over to the next.
    CModalSteps steps({[&] {
                           if (!dialog.IsModal())
                               return false;
                           Click(&dialog, dialog.GetSkin()->FindChild("Check.Next.Week"));
                           Click(&dialog, dialog.GetSkin()->FindChild("URL"));
                           giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                           return true;
                       },
                       [&] {
                           // A browser that never starts fails the test instead of holding the notice open.
                           if (browser.Arguments().empty() && std::chrono::steady_clock::now() < giveUp)
                               return false;
                           // Read before the escape command is posted, since that command is what
                           // ends the dialog.
                           openAfterLink = dialog.IsModal();
                           PostCommandData(&dialog, kCommandEscape, nullptr);
                           return true;
                       }});
    // The result is the id of the command that ended the dialog, here the escape posted by the
    // second step.
    EXPECT_EQ(dialog.ShowModal(), kCommandEscape);
    EXPECT_TRUE(steps.Finished());
    EXPECT_TRUE(dialog.IsCheckNextWeek());
    EXPECT_TRUE(openAfterLink) << "the link does not end the notice";
    EXPECT_EQ(browser.Arguments(), std::vector<std::string>{"https://example.org/a b;ls"}) << "one argument, no shell";

    // Without the switch the answer is false.
    CNewVersionDlg bare(CSkin::CreateWindow("Dialog.Progress"), nullptr, "x", true);
    EXPECT_FALSE(bare.IsCheckNextWeek());
}

TEST_F(Notices, NextNeverRepeatsATip)
{
    UseLanguage(5);
    CTipOfDayDlg dialog(CSkin::CreateWindow("Dialog.TipOfDay"), nullptr);
    CWindow* text = dialog.GetSkin()->FindChild("TipOfDay.Normal");
    CWindow* next = dialog.GetSkin()->FindChild("Button.Next");
    std::vector<int> seen(5, 0);
    // The constructor has already picked a tip, so the first click can be compared as well.
    int previous = dialog.GetCurrentTip();
    for (int n = 0; n < 1000; ++n) {
        Click(&dialog, next);
        int current = dialog.GetCurrentTip();
        ASSERT_NE(current, previous) << "click " << n;
        // Also keeps the index below within 0 to 4, because no other number has a tip with that
        // text.
        ASSERT_EQ(std::string(text->GetText().utf8_str()), "tip " + std::to_string(current));
        ++seen[static_cast<size_t>(current)];
        previous = current;
    }
    // The tip shown on opening is not counted. With 1000 clicks over 5 tips the average is 200
    // each, so a count of zero would mean a tip that is never picked.
    for (int count : seen)
        EXPECT_GT(count, 0) << "every tip comes up";

    // One tip: shown when opened and again after Next.
    UseLanguage(1);
    // With a single tip there is no different one to move to, so Next has to settle for the same
    // tip instead of searching on.
    CTipOfDayDlg one(CSkin::CreateWindow("Dialog.TipOfDay"), nullptr);
    EXPECT_EQ(std::string(one.GetSkin()->FindChild("TipOfDay.Normal")->GetText().utf8_str()), "tip 0");
    Click(&one, one.GetSkin()->FindChild("Button.Next"));
    EXPECT_EQ(std::string(one.GetSkin()->FindChild("TipOfDay.Normal")->GetText().utf8_str()), "tip 0");

    // No tips: the element keeps the skin's text.
    UseLanguage(0);
    CTipOfDayDlg none(CSkin::CreateWindow("Dialog.TipOfDay"), nullptr);
    Click(&none, none.GetSkin()->FindChild("Button.Next"));
    EXPECT_EQ(std::string(none.GetSkin()->FindChild("TipOfDay.Normal")->GetText().utf8_str()), "as the skin has it");
}

TEST_F(Notices, TheTipSwitchIsStoredWhicheverButtonEndsTheDialog)
{
    UseLanguage(2);
    CGeneralOptions options;
    options.showTipOfDay = true;
    CTipOfDayDlg dialog(CSkin::CreateWindow("Dialog.TipOfDay"), nullptr);
    // True moves the option into the switch, and false, after the dialog has ended, moves the
    // switch back into the option.
    dialog.ExchangeOptions(options, true);
    CWindow* check = dialog.GetSkin()->FindChild("Check.TipOfDay");
    EXPECT_TRUE(check->IsChecked());
    CModalSteps steps({[&] {
        if (!dialog.IsModal())
            return false;
        // The switch starts checked, so one click unchecks it. The dialog then ends with escape,
        // and the change is still expected in the options.
        Click(&dialog, check);
        PostCommandData(&dialog, kCommandEscape, nullptr);
        return true;
    }});
    EXPECT_EQ(dialog.ShowModal(), kCommandEscape);
    dialog.ExchangeOptions(options, false);
    EXPECT_FALSE(options.showTipOfDay.Get());
}

TEST_F(Notices, TheCreditsExpandTheBrandingAndTheirLinksOpenInTheBrowser)
{
    // The tags are set before the dialog is created, because its constructor fills the credits.
    SetTag("{company}", "Quorvel Labs");
    SetTag("{contact}", "https://quorvel.example/contact");
    CAboutDlg dialog(CSkin::CreateWindow("Dialog.About"), nullptr);
    // The skin does not hide this button, so the dialog itself must have done it.
    EXPECT_FALSE(dialog.GetSkin()->FindChild("Button.Reset.Certificate")->IsShown());
    wxHtmlWindow* credits = dialog.GetCredits();
    ASSERT_NE(credits, nullptr);
    // The page as plain text, without markup, so a phrase is found even where a link begins in the
    // middle of it.
    std::string text(credits->ToText().utf8_str());
    EXPECT_NE(text.find("Quorvel Labs"), std::string::npos) << text;
    EXPECT_NE(text.find("write to https://quorvel.example/contact"), std::string::npos) << text;
    EXPECT_EQ(text.find("{company}"), std::string::npos);
    EXPECT_EQ(text.find("{contact}"), std::string::npos);
    for (const char* library : {"wxWidgets", "libre", "OpenSSL 3", "libsrtp2", "Speex", "libgsm", "PortAudio", "libcurl",
                                "libtiff", "libavcodec", "bcg729", "spandsp"})
        EXPECT_NE(text.find(library), std::string::npos) << library;

    CLauncherStub browser;
    // The link event is made by hand and given to the view's handler, so the test needs no mouse
    // position on the laid out page.
    wxHtmlLinkEvent click(credits->GetId(), wxHtmlLinkInfo("https://quorvel.example/contact"));
    click.SetEventObject(credits);
    credits->GetEventHandler()->ProcessEvent(click);
    // The browser is started as a separate program, so its arguments arrive some time after the
    // event was handled. The wait ends after 10 seconds.
    EXPECT_TRUE(RunEventLoopUntil([&] { return !browser.Arguments().empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(browser.Arguments(), std::vector<std::string>{"https://quorvel.example/contact"});

    // A skin without the view: nothing to fill.
    CAboutDlg bare(CSkin::CreateWindow("Dialog.TipOfDay"), nullptr);
    EXPECT_EQ(bare.GetCredits(), nullptr);
}

}  // namespace
