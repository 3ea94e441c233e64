// The main window in the test program: built on a small skin over the phone model and the stand-in
// engine, with modal dialogs answered from a timer as a user would answer them.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <algorithm>

#include <deque>
#include <functional>
#include <string>

#include "app/page_active.h"
#include "dialogs/accept_reject_dlg.h"
#include "dialogs/answer_dlg.h"
#include "app/phone_win.h"
#include "call_pages_fixture.h"
#include "dialogs/message_dlg.h"
#include "skin/skin_manager.h"
#include "skin/skinned_dlg.h"

// Answers the modal dialogs that come up, one function per dialog in order;
// each gets the dialog and ends it. GUI thread.
class ModalAnswers : public wxTimer {
public:
    // How often the open windows are looked at while a dialog may be up.
    static constexpr int kPollMilliseconds = 20;

    ModalAnswers() { Start(kPollMilliseconds); }
    void Add(std::function<void(wxDialog*)> answer) { m_answers.push_back(std::move(answer)); }
    // The name of the dialog's skin description.
    static std::string NameOf(wxDialog* dialog)
    {
        CWindow* skin = nullptr;
        if (auto* skinned = dynamic_cast<CSkinnedDlg*>(dialog))
            skin = skinned->GetSkin();
        else if (auto* box = dynamic_cast<CMessageDlg*>(dialog))
            skin = box->GetSkin();
        return skin ? ToUtf8(skin->GetName()) : "?";
    }
    // Ends the next dialog with `code`, noting its name.
    void Answer(int code)
    {
        Add([this, code](wxDialog* dialog) {
            seen.push_back(NameOf(dialog));
            dialog->EndModal(code);
        });
    }
    void Notify() override
    {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(window);
            if (!dialog || !dialog->IsModal() || !dialog->IsShown() || WasAnswered(dialog))
                continue;
            if (m_answers.empty()) {
                ++unexpected;
                unexpectedNames.push_back(NameOf(dialog));
                dialog->EndModal(wxID_CANCEL);
                return;
            }
            auto answer = std::move(m_answers.front());
            m_answers.pop_front();
            // An answer may post the dialog its button and return: the dialog stays open
            // until that event runs, and is not a new dialog in the meantime.
            m_answered.emplace_back(dialog);
            answer(dialog);
            return;
        }
    }
    size_t Pending() const { return m_answers.size(); }

    std::vector<std::string> seen;
    int unexpected = 0;
    std::vector<std::string> unexpectedNames;

private:
    bool WasAnswered(wxDialog* dialog)
    {
        // Dialogs that went are forgotten: a later one may take the same address.
        m_answered.erase(std::remove_if(m_answered.begin(), m_answered.end(),
                                        [](const wxWeakRef<wxDialog>& seen) { return !seen || !seen->IsModal(); }),
                         m_answered.end());
        return std::any_of(m_answered.begin(), m_answered.end(),
                           [dialog](const wxWeakRef<wxDialog>& seen) { return seen == dialog; });
    }

    std::deque<std::function<void(wxDialog*)>> m_answers;
    std::vector<wxWeakRef<wxDialog>> m_answered;
};

// Texts, the main window, its active-calls page and the dialogs the call actions open.
inline constexpr const char* kMainWindowSkin = R"(
    <Color name="Back" color="#e8e8e8"/><Color name="Face" color="#b8c8e0"/><Color name="Row" color="#ffffff"/>
    <Color name="Click.Line.Ringing" color="#e02020"/><Color name="Click.Line.Conference" color="#20a020"/>
    <Color name="Click.Line.Select" color="#2040e0"/><Color name="Click.Line.Talking" color="#e0e020"/>
    <Color name="Click.Line.Normal" color="#a0a0a0"/>
    <Color name="Level" color="#30a040"/><Color name="Rest" color="#505050"/>
    <Color name="Click.Main" color="#2040e0"/><Color name="Blink.Main" color="#e0a020"/>
    <Print name="Text" size="11" font="DejaVu Sans" color="#000000"/>
    <Dialog name="Dialog.Phone" width="420" height="300" brush="Back" extra="Dialog.DialPad" text="Kavrin Quorvel">
      <Native name="Filter.Dial" class="wxTextCtrl" left="10" top="10" width="200" height="24"/>
      <Button name="Manual.Dial" left="220" top="10" width="50" height="24" brush="Face"/>
      <Button name="Manual.Hang" left="280" top="10" width="50" height="24" brush="Face"/>
      <Button name="Manual.Hold" left="340" top="10" width="50" height="24" brush="Face"/>
      <Button name="Show.Active" left="10" top="40" width="60" height="20" brush="Face"/>
      <Static name="Panel.Lines" left="80" top="40" width="130" height="20">
        <Button name="Line.1" left="0" top="0" width="28" height="20"/>
        <Button name="Line.2" left="34" top="0" width="28" height="20"/>
        <Button name="Line.3" left="68" top="0" width="28" height="20"/>
        <Button name="Line.4" left="102" top="0" width="28" height="20"/></Static>
      <Static name="Call.Info" left="10" top="70" width="200" height="80" hidden="1">
        <Static name="Call.Info.Phone.Value" left="0" top="0" width="200" height="18" style="Text"/>
        <Static name="Call.Info.Codec.Value" left="0" top="20" width="200" height="18" style="Text"/>
        <Static name="Call.Info.State.Value" left="0" top="40" width="200" height="18" style="Text"/>
        <Static name="Call.Info.Length.Value" left="0" top="60" width="200" height="18" style="Text"/></Static>
      <Volume name="Volume.AudioIn.Volume" left="10" top="160" width="100" height="8" level="Level" limit="Rest"/>
      <Volume name="Volume.AudioOut.Volume" left="10" top="172" width="100" height="8" level="Level" limit="Rest"/>
      <Static name="Client" left="220" top="40" width="190" height="250">
        <Static name="Right.Dock" left="0" top="0" width="190" height="250"/></Static>
    </Dialog>
    <Dialog name="Dialog.DialPad" width="190" height="250" brush="Back"/>
    <Dialog name="Dialog.Active" width="190" height="250" brush="Row">
      <Select name="Active.List" left="0" top="0" width="174" height="226"/>
      <Slider name="Active.Drag" left="174" top="0" width="16" height="226"/>
      <Button name="Toggle.Microphone" left="4" top="230" width="16" height="16" brush="Face"/>
      <Slider name="Volume.Speaker" left="30" top="232" width="100" height="12" minimum="0" maximum="100"/></Dialog>
    <Dialog name="Anchor.None" width="170" height="20"/>
    <Dialog name="Active.Call.Normal" width="170" height="40">
      <Static name="Active.Name" left="4" top="2" width="160" height="18" style="Text"/>
      <Static name="Active.Status" left="4" top="20" width="100" height="18" style="Text"/>
      <Static name="Active.Codec" left="110" top="20" width="50" height="18" style="Text"/></Dialog>
    <Dialog name="Active.Ring.Normal" width="170" height="40">
      <Static name="Active.Name" left="4" top="2" width="160" height="18" style="Text"/>
      <Static name="Active.Status" left="4" top="20" width="160" height="18" style="Text"/></Dialog>
    <Dialog name="Active.Hold.Normal" width="170" height="40">
      <Static name="Active.Name" left="4" top="2" width="160" height="18" style="Text"/></Dialog>
    <Dialog name="Dialog.Incoming" width="240" height="120" brush="Back">
      <Static name="Incoming.Name" left="10" top="10" width="220" height="20" style="Text"/>
      <Button name="Incoming.Answer" left="10" top="80" width="60" height="30" brush="Face"/></Dialog>
    <Dialog name="Dialog.AcceptReject" width="240" height="120" brush="Back">
      <Static name="AcceptReject.Message" left="10" top="10" width="220" height="20" style="Text"/></Dialog>
    <Dialog name="Dialog.Error" width="300" height="140" brush="Back">
      <Static name="Client.Area" left="10" top="10" right="10" bottom="50"/>
      <Button name="Dont.Show.Again" left="10" bottom="10" width="20" height="20" brush="Face"/></Dialog>
    <Dialog name="Dialog.Welcome" width="300" height="120" brush="Back">
      <Button name="Button.OK" left="10" top="80" width="60" height="30" brush="Face"/></Dialog>
    <Dialog name="Dialog.MessageBox" width="300" height="140" brush="Back">
      <Static name="Client.Area" left="10" top="10" right="10" bottom="50"/></Dialog>)";

inline constexpr const char* kAliceAccount =
    "<account><tech>0</tech><name>alice</name><host>127.0.0.1</host><username>alice</username>"
    "<password>alicepw</password><context>127.0.0.1</context></account>";

class MainWindowTest : public CallPagesTest {
protected:
    void SetUp() override
    {
        CallPagesTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(LoadSkin(kMainWindowSkin));
        // Binds the windows' trees: paints them and makes their native controls.
        manager = std::make_unique<CSkinManager>();
    }
    void TearDown() override
    {
        delete main;
        main = nullptr;
        answers.reset();
        manager.reset();
        CallPagesTest::TearDown();
    }
    // The window over a model with the settings given (general options as XML).
    void Open(const std::string& accounts = kAliceAccount, const std::string& general = "",
              const std::string& sections = "", bool standIn = true)
    {
        phone.reset();
        if (standIn) {
            UseStandIn();  // handles start over: the first call is 2000, the account 900
        } else {
            DetachEngine();
            SetEngineTableFiller(nullptr);
            EngineTableDouble::Instance().StandInAccounts(false);
        }
        // No update check: it would reach out to the network.
        WriteSettingsFile("Config.xml", ConfigWithAccounts(accounts, "<general><check_for_updates>0</check_for_updates>" +
                                                                         general + "</general>" + sections));
        MakePhone();
        answers = std::make_unique<ModalAnswers>();
        main = new CPhoneWin(CSkin::CreateWindow("Dialog.Phone"), phone.get(), wxIcon());
        Pump();
    }
    // Runs the posted events.
    void Pump()
    {
        RunEventLoopUntil([] { return false; }, std::chrono::milliseconds(30));
    }
    // Runs the toolkit and the engine's events until `done` holds; false after `limit`.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        return RunEventLoopUntil(
            [&] {
                ProcessEngineEvents();
                return done();
            },
            limit);
    }
    // The window on the real engine, listening for SIP on `sipPort`, with alice's account at the
    // registrar `proxy` ("host:port"); false when she is not registered in time.
    bool OpenRegistered(const std::string& proxy, int sipPort, const std::string& sections = "")
    {
        Open("<account><name>alice</name><username>alice</username><password>alicepw</password><host>" + proxy +
                 "</host><context>127.0.0.1</context></account>",
             "",
             "<sip_options><use_random_port>0</use_random_port><port>" + std::to_string(sipPort) +
                 "</port></sip_options>" + sections,
             false);
        CAccount& alice = *phone->GetOptions().accounts.Item(0);
        return PumpUntil([&] { return alice.IsRegistered(); });
    }
    CCall* Incoming(int handle, const char* user)
    {
        std::string name = user;
        Deliver([handle, name](CallManagerCallbacks* cb) {
            cb->OnIncomingCall(900, handle, name.c_str(), name.c_str(), ("sip:" + name + "@h").c_str(), "alice", 0);
        });
        return phone->GetLineCall(phone->GetLineCount() - 1);
    }
    CCall* Dial(const char* number)
    {
        main->DialNumber(number, wxString(), false);
        return phone->GetCurrentCallMember();
    }
    std::string Text(const char* element)
    {
        CWindow* found = main->GetSkin()->FindChild(element);
        return found ? ToUtf8(found->GetText()) : "?";
    }
    void Click(int id)
    {
        wxCommandEvent event(wxEVT_BUTTON, id);
        main->ProcessWindowEvent(event);
    }

    CPhoneWin* main = nullptr;
    std::unique_ptr<ModalAnswers> answers;
    std::unique_ptr<CSkinManager> manager;
};
