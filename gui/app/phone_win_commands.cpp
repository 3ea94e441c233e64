// The main window's event wiring and its commands: menus, input, dial keys, the welcome chain, error
// boxes, incoming URLs, languages, help, the debug log and software updates.
#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <memory>

#include "app/call.h"
#include "app/page_active.h"
#include "app/page_contact.h"
#include "app/phone.h"
#include "app/phone_win.h"
#include "dialogs/message_box.h"
#include "dialogs/message_dlg.h"
#include "dialogs/new_version_dlg.h"
#include "dialogs/progress_dlg.h"
#include "foundation/debug_log.h"
#include "foundation/desktop.h"
#include "foundation/localisation.h"
#include "foundation/log_dlg.h"
#include "foundation/tag_map.h"
#include "foundation/utf8.h"
#include "foundation/worker_thread.h"
#include "skin/command_events.h"
#include "skin/element_functions.h"
#include "skin/skin.h"
#include "skin/skin_manager.h"
#include "skin/skinned_dlg.h"
#include "skin/window.h"
#include "skin/window_utils.h"
#include "web/check_for_updates_thread.h"
#include "web/download_and_install_thread.h"

namespace {

// Menu ids the main window's buttons answer; any other menu id also travels on.
constexpr int kFirstButtonMenuId = 1000;
// OnMenu compares with both ends inclusively, so 1228 is still kept and 1229 travels on.
constexpr int kLastButtonMenuId = 1228;
// The wizards the welcome leads to, in the order they run.
constexpr int kCommandAudioWizard = 1005;
constexpr int kCommandAccountWizard = 1007;
// The welcome chain runs 1005, 1007, 1006, so the order of the ids is not the order of the
// wizards.
constexpr int kCommandSignUpWizard = 1006;
// Where the manual lies under the maker's web site.
constexpr const char* kManualPath = "/downloads/Kavrin_Quorvel_Manual.pdf";
constexpr const char* kReportSubject = "Problem with Kavrin Quorvel 1.15.6378 for Linux";

// The dial keys: command id, tone index, character.
struct DialKey {
    // The button id, which is also what DialKeyOf returns for a key press.
    int id;
    // Handed to the call and to the local tone player while a call is current.
    int tone;
    // Typed into the dial field when no call is current.
    wxChar character;
};
// The tone cannot be worked out from the id: 1141 minus 1131 is 10, but '#' has tone 11, and '*'
// at 1142 has tone 10. Every id from kFirstDialKey to kLastDialKey needs a row, or its button does
// nothing.
constexpr DialKey kDialKeys[] = {
    {1131, 0, '0'},  {1132, 1, '1'},  {1133, 2, '2'},  {1134, 3, '3'},  {1135, 4, '4'},  {1136, 5, '5'},
    {1137, 6, '6'},  {1138, 7, '7'},  {1139, 8, '8'},  {1140, 9, '9'},  {1141, 11, '#'}, {1142, 10, '*'},
    {1143, 12, 'A'}, {1144, 13, 'B'}, {1145, 14, 'C'}, {1146, 15, 'D'},
};
constexpr int kFirstDialKey = 1131;
// The two limits form the range that BindCallEvents binds to OnDialKey, so they must grow with the
// table.
constexpr int kLastDialKey = 1146;

// The languages of the menu, by command id; the other ids of the range load English.
constexpr int kFirstLanguage = 1160;
constexpr int kLastLanguage = 1169;
// Maps a menu id to a language name by its distance from 1161: 1162 gives index 1, "german". The
// limits 1160 and 1169 lie in the bound range but outside the array, and the test keeps them from
// indexing it.
const char* LanguageOf(int id)
{
    static const char* const names[] = {"english", "german", "spanish", "french", "dutch", "portugal", "russian",
                                        "japanese"};
    return id >= 1161 && id <= 1168 ? names[id - 1161] : "english";
}

// The web site's address with the path after it, one slash between.
wxString SiteUrl(const wxString& home, const wxString& path)
{
    wxString base = home;
    // All trailing slashes go, because the path brings its own leading one; a home page ending in
    // two slashes still yields a single one.
    while (base.EndsWith("/"))
        base.RemoveLast();
    return base + path;
}

}  // namespace

// Connects the window's events to its handlers. Input events are bound by type, while the
// program's commands arrive as button events and are bound by id from one table.
void CPhoneWin::BindCallEvents()
{
    // Bound after the frame's own handlers, so these run first; every one of
    // the input handlers skips, so the skin still sees the event.
    Bind(wxEVT_MENU, &CPhoneWin::OnMenu, this);
    Bind(wxEVT_TIMER, &CPhoneWin::OnTimer, this);
    Bind(wxEVT_KEY_DOWN, &CPhoneWin::OnKey, this);
    Bind(wxEVT_KEY_UP, &CPhoneWin::OnKey, this);
    // Every kind of mouse event goes to the same handler, since each one counts as user activity.
    for (const wxEventTypeTag<wxMouseEvent>& type :
         {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_MIDDLE_DCLICK,
          wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_MOTION, wxEVT_LEAVE_WINDOW, wxEVT_ENTER_WINDOW,
          wxEVT_MOUSEWHEEL})
        Bind(type, &CPhoneWin::OnMouse, this);
    Bind(wxEVT_ACTIVATE, &CPhoneWin::OnActivate, this);

    struct Row {
        int first;
        int last;
        void (CPhoneWin::*handler)(wxCommandEvent&);
    };
    // Both ends of a row are inclusive, and a single command repeats its id. Several ids may share
    // a handler, as the three popup menus do; that handler tells them apart by the element that
    // sent the event.
    static const Row rows[] = {
        {1009, 1009, &CPhoneWin::OnAutoAnswerSettings},
        {1028, 1028, &CPhoneWin::OnPopupMenu},
        {1035, 1035, &CPhoneWin::OnVisitWebSite},
        {1036, 1036, &CPhoneWin::OnReportProblem},
        {1038, 1038, &CPhoneWin::OnDownloadManual},
        {1039, 1039, &CPhoneWin::OnShowLog},
        {1040, 1040, &CPhoneWin::OnEnableLog},
        {1041, 1041, &CPhoneWin::OnDisableLog},
        {1042, 1042, &CPhoneWin::OnCheckVersion},
        {kCommandMicrophoneVolume, kCommandMicrophoneVolume, &CPhoneWin::OnMicrophoneVolume},
        {kCommandSpeakerVolume, kCommandSpeakerVolume, &CPhoneWin::OnSpeakerVolume},
        {1067, 1067, &CPhoneWin::OnPopupMenu},
        {1068, 1068, &CPhoneWin::OnFaxButton},
        {1069, 1069, &CPhoneWin::OnDialButton},
        {1070, 1070, &CPhoneWin::OnHoldButton},
        {1071, 1071, &CPhoneWin::OnHangButton},
        {1073, 1073, &CPhoneWin::OnAutoButton},
        {1074, 1074, &CPhoneWin::OnVideoButton},
        {1075, 1075, &CPhoneWin::OnTransferButton},
        {1076, 1076, &CPhoneWin::OnPopupMenu},
        {1110, 1110, &CPhoneWin::OnSelectLine},
        {kFirstDialKey, kLastDialKey, &CPhoneWin::OnDialKey},
        {1147, 1147, &CPhoneWin::OnUpdateReady},
        {1148, 1148, &CPhoneWin::OnUpdateFailed},
        {kFirstLanguage, kLastLanguage, &CPhoneWin::OnLanguage},
        {1214, 1214, &CPhoneWin::OnOpenUrl},
        {kCommandFirstRun, kCommandFirstRun, &CPhoneWin::OnWelcome},
        {kCommandLevelMeters, kCommandLevelMeters, &CPhoneWin::OnToggleLevelMeters},
    };
    for (const Row& row : rows)
        Bind(wxEVT_BUTTON, row.handler, this, row.first, row.last);
}

// Destroys the window at once only when no handler has a modal dialog open. Otherwise it returns
// true while the window still exists, and LeaveModal finishes the job.
bool CPhoneWin::Destroy()
{
    if (m_modalDepth == 0)
        return CSkinnedFrm::Destroy();
    // Set before the dialogs are ended, so that IsClosing already holds when the handlers below
    // them resume and they open nothing new.
    m_destroyPending = true;
    // Every modal loop ends; the handlers below them return and the last one destroys the window.
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal())
            dialog->EndModal(kCommandTerminate);
    return true;
}

// Runs from the destructor of ModalScope. With two nested scopes the count goes from 2 to 1 and
// nothing happens; only the step to 0 carries out a waiting destroy.
void CPhoneWin::LeaveModal()
{
    if (--m_modalDepth == 0 && m_destroyPending)
        CSkinnedFrm::Destroy();
}

// Handles the command before returning, unlike a posted one. The welcome chain relies on this to
// run its wizards one after another.
void CPhoneWin::RunCommandNow(int id)
{
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(this);
    ProcessWindowEvent(event);
}

// Turns a menu choice into the button command of the same id, so menus and buttons share one set
// of handlers. The command is posted, so it runs after the menu event has been dealt with.
void CPhoneWin::OnMenu(wxCommandEvent& event)
{
    int id = event.GetId();
    PostCommandData(this, id, nullptr);
    // The choosers' own menu ids (and any other) travel on to their handlers.
    if (id < kFirstButtonMenuId || id > kLastButtonMenuId)
        event.Skip();
}

// Opens the menu that belongs to the clicked element. Entries that come in pairs are enabled or
// disabled just before it opens, so they match the state of the moment.
void CPhoneWin::OnPopupMenu(wxCommandEvent& event)
{
    TElement<CWindow> menu(event);
    if (!menu)
        return;
    CWindow* root = GetSkin();
    // Without a contacts page every contact is listed.
    bool onlineOnly = m_pageContact && m_pageContact->IsOnlineOnly();
    bool configured = m_model->GetOptions().specialAccount.IsConfigured();
    bool logging = m_model->GetOptions().diagnostics.enableDebugLog.Get();
    // At most one entry of the pair is enabled. With offline contacts hidden only the show entry
    // works; without a contacts page the hide entry is enabled and the show entry is not.
    SetNamedElementEnabled(this, root, "Menu.Contact.Hide.OffLine", !onlineOnly);
    SetNamedElementEnabled(this, root, "Menu.Contact.Show.OffLine", m_pageContact && onlineOnly);
    // Signing in is offered while no special account is configured, signing out once one is.
    SetNamedElementEnabled(this, root, "Menu.Kavrin.SignIn", !configured);
    SetNamedElementEnabled(this, root, "Menu.Kavrin.SignOut", configured);
    SetNamedElementEnabled(this, root, "Menu.Help.Enable.Log", !logging);
    SetNamedElementEnabled(this, root, "Menu.Help.Disable.Log", logging);
    wxRect rect = menu->GetAbsoluteRect();
    // The menu starts at the element's last pixel row: with top 10 and height 20 that is y = 29,
    // so the two touch without a gap.
    PopupSkinMenu(this, menu, wxPoint(rect.GetLeft(), rect.GetTop() + rect.GetHeight() - 1));
}

void CPhoneWin::OnActivate(wxActivateEvent& event)
{
    // The focus moves only when the window becomes active, not when it loses activation.
    if (event.GetActive())
        FocusFirstChild(this, false);
    event.Skip();
}

void CPhoneWin::OnMouse(wxMouseEvent& event)
{
    // Even plain pointer movement counts as activity and ends auto-away.
    NoteActivity();
    // A press on the window's own surface puts the dial field back to its hint.
    if (event.GetEventType() == wxEVT_LEFT_DOWN && event.GetEventObject() == this && m_dialFilter.GetControl() &&
        !m_dialFilter.IsHintShown())
        m_dialFilter.ShowHint();
    event.Skip();
}

// Translates a key press into a dial command. For example, '7' gives 1138, 'B' gives 1144, and
// Shift with '3' or '8' gives '#' or '*', as on a US keyboard. Keys of the numeric pad have codes
// of their own and give 0.
int CPhoneWin::DialKeyOf(const wxKeyEvent& event)
{
    int code = event.GetKeyCode();
    // Tested before Shift, so A to D work with or without it.
    if (code >= 'A' && code <= 'D')
        return 1143 + (code - 'A');
    if (event.ShiftDown()) {
        if (code == '3')
            return 1141;
        if (code == '8')
            return 1142;
        return 0;
    }
    if (code >= '0' && code <= '9')
        return kFirstDialKey + (code - '0');
    return 0;
}

// Sends dial keys to the current call and then offers the key to the docked panels. Without a call
// no tone is made, and the key goes only the normal way.
void CPhoneWin::OnKey(wxKeyEvent& event)
{
    NoteActivity();
    // The handler is bound to key down and key up alike; reacting only to the press keeps one key
    // stroke from sending its tone twice.
    if (m_model->GetCurrentCall() && event.GetEventType() == wxEVT_KEY_DOWN)
        if (int id = DialKeyOf(event)) {
            wxCommandEvent key(wxEVT_BUTTON, id);
            OnDialKey(key);
        }
    // The first visible panel that handles the key ends the search, and the event is then not
    // skipped, so the frame's own handlers do not get it.
    for (wxWindow* panel : {m_dock.GetShown(), m_rightDock.GetCurrent(), m_bottomDock.GetCurrent()})
        if (panel && panel->IsShown() && panel->GetEventHandler()->ProcessEvent(event))
            return;
    event.Skip();
}

void CPhoneWin::OnDialKey(wxCommandEvent& event)
{
    // An id without a row in the table does nothing.
    for (const DialKey& key : kDialKeys)
        if (key.id == event.GetId()) {
            PressDialKey(key.tone, key.character);
            return;
        }
}

// During a call the key becomes a tone, sent to the other side and played locally, and the dial
// field stays as it is. Otherwise the character replaces the field's selection or goes in at the
// caret.
void CPhoneWin::PressDialKey(int tone, wxChar character)
{
    if (CCall* call = m_model->GetCurrentCall()) {
        call->SendDtmf(tone);
        m_model->GetOptions().audio.PlayDtmfTone(tone);
        return;
    }
    wxTextCtrl* control = m_dialFilter.GetControl();
    if (!control)
        return;
    // The hint must go before the selection is read, or the positions would refer to the hint's
    // text.
    if (m_dialFilter.IsHintShown())
        m_dialFilter.Clear();
    long from = 0;
    long to = 0;
    control->GetSelection(&from, &to);
    // With "123" in the field and the "2" selected, from is 1 and to is 2, so '9' gives "193" and
    // the caret ends at 2. Without a selection both are equal and the character is inserted.
    control->Replace(from, to, wxString(character));
    control->SetFocus();
    // Taking the focus selects the whole field in GTK: the next key would replace
    // the number, so the caret goes back behind the new character.
    control->SetSelection(from + 1, from + 1);
}

// Shows the welcome and then runs the three wizards in turn. Any answer but the affirmative one
// ends the chain; a skin without the welcome dialog goes straight to the wizards.
void CPhoneWin::OnWelcome(wxCommandEvent& /*event*/)
{
    if (IsClosing())
        return;
    if (CWindow* skin = CSkin::CreateWindow("Dialog.Welcome")) {
        // The block closes the welcome dialog and its modal scope before the first wizard starts.
        int result;
        {
            ModalScope scope(*this);
            CSkinnedDlg welcome(skin, this, wxID_ANY, wxString(), wxNO_BORDER | wxFRAME_SHAPED);
            result = welcome.ShowModal();
        }
        if (result != kCommandAffirmative)
            return;
    }
    for (int id : {kCommandAudioWizard, kCommandAccountWizard, kCommandSignUpWizard}) {
        // A close during a wizard ends the chain.
        if (IsClosing())
            return;
        RunCommandNow(id);
    }
}

// Shows the error text of a key in a modal box and returns when the user closes it. Nothing is
// shown for an unforced error while boxes are suppressed, without the skin's dialog, or while the
// window is closing.
void CPhoneWin::ShowError(const wxString& key, bool forced)
{
    wxString text = GetMessageText(key, !forced);
    CGeneralOptions& general = m_model->GetOptions().general;
    if (!forced && general.suppressErrorBoxes)
        return;
    CWindow* skin = CSkin::CreateWindow("Dialog.Error");
    if (!skin)
        return;
    if (IsClosing()) {
        // No dialog has taken the skin over yet, so it has to be deleted here.
        delete skin;
        return;
    }
    BringToFront();
    // Declared before the box so that it is destroyed after it: the box is gone before a waiting
    // destroy of the window can start.
    ModalScope scope(*this);
    CMessageDlg box(skin, this, text, wxString(), wxNO_BORDER | wxFRAME_SHAPED);
    CWindow* dontShow = box.GetSkin()->FindChild("Dont.Show.Again");
    if (forced && dontShow)
        dontShow->Show(false);
    box.ShowModal();
    // Read while the box still exists, as the check box belongs to its skin. From then on unforced
    // errors return early.
    if (!forced && dontShow)
        general.suppressErrorBoxes = dontShow->IsChecked();
}

// The comparison is on lower case, so a scheme written in capitals passes too. The scheme must
// stand at the very start; a leading blank makes the test fail.
bool IsOpenableUrl(const wxString& url)
{
    wxString lower = url.Lower();
    return lower.StartsWith("http://") || lower.StartsWith("https://");
}

void CPhoneWin::OnUrlReceived(const wxString& url, bool forced)
{
    // Set before the question is asked, so that its text can name the address.
    SetTag("{incoming_url}", url);
    // Only web pages open from a call: any other scheme could start a program.
    if (!IsOpenableUrl(url)) {
        LogFormat(kLogAlways, "URL received on a call not opened: %s", ToUtf8(url).c_str());
        return;
    }
    // Forcing skips the question but not the scheme test above.
    if (!forced && ShowMessageTitled("prompt_open_incoming_url", kMessageYesNo) != kCommandYes)
        return;
    OpenUrl(url);
}

void CPhoneWin::OnLanguage(wxCommandEvent& event)
{
    SetLanguage(LanguageOf(event.GetId()));
    Refresh(true);
}

// Switches the program's language while it runs: the texts are loaded, the menu icon changes, and
// the skin texts are read again. The setting is written only when the name differs from the stored
// one.
void CPhoneWin::SetLanguage(const wxString& name)
{
    // A failed load is reported to the user, and the steps below run all the same.
    if (!LoadLanguage(name.Lower()))
        ShowMessageTitled(GetLanguageError(), kMessageOk);
    if (CWindow* menu = GetSkin()->FindChild("Menu.Lang"))
        menu->SetBrush("Image.Language.Icon." + name, false);
    // Has to follow LoadLanguage, because the skin's texts are renewed from the language loaded
    // there.
    CSkin::LoadTexts();
    if (CSkinManager* manager = CSkinManager::Get())
        manager->LoadTexts();
    CGeneralOptions& general = m_model->GetOptions().general;
    if (name != general.language.Get()) {
        general.language = name;
        m_model->SaveConfig();
    }
}

void CPhoneWin::OnDownloadManual(wxCommandEvent& /*event*/)
{
    wxString home = m_model->GetBranding().homePage.Get();
    // Without a home page in the branding the command does nothing.
    if (!home.empty())
        OpenUrl(SiteUrl(home, kManualPath));
}

void CPhoneWin::OnVisitWebSite(wxCommandEvent& /*event*/)
{
    wxString home = m_model->GetBranding().homePage.Get();
    if (!home.empty())
        OpenUrl(home);
}

void CPhoneWin::OnOpenUrl(wxCommandEvent& event)
{
    // The address is the text of the clicked element itself; an element without text opens
    // nothing.
    TElement<CWindow> element(event);
    if (element && !element->GetText().empty())
        OpenUrl(element->GetText());
}

void CPhoneWin::OnShowLog(wxCommandEvent& /*event*/)
{
    ShowLogWindow(m_model->GetOptions().general.alwaysOnTop.Get());
}

// Turns the debug log on after the user's Yes, applies it at once and saves it. The modal scope
// lasts to the end of the handler, so a destroy asked during the question waits until then.
void CPhoneWin::OnEnableLog(wxCommandEvent& /*event*/)
{
    ModalScope scope(*this);
    if (MessageBoxByKeys(this, "prompt_enable_log", "Caption.Notice", kMessageYesNo) != kCommandYes)
        return;
    CDiagnosticOptions& diagnostics = m_model->GetOptions().diagnostics;
    diagnostics.enableDebugLog = true;
    diagnostics.Apply(true);
    m_model->SaveConfig();
}

void CPhoneWin::OnDisableLog(wxCommandEvent& /*event*/)
{
    CDiagnosticOptions& diagnostics = m_model->GetOptions().diagnostics;
    diagnostics.enableDebugLog = false;
    // Apply puts the changed option into effect; saving alone would only store it.
    diagnostics.Apply(true);
    m_model->SaveConfig();
}

// With the log on, it opens a mail to the support address that can name the log file. With the log
// off, it offers to turn it on and end the program, so that the next run is logged.
void CPhoneWin::OnReportProblem(wxCommandEvent& /*event*/)
{
    CDiagnosticOptions& diagnostics = m_model->GetOptions().diagnostics;
    if (diagnostics.enableDebugLog.Get()) {
        // Filled before the message text is fetched, since the text can refer to it.
        SetTag("{log_file}", GetLogFileName());
        SendMail(m_model->GetBranding().support.Get(), kReportSubject, GetMessageText("error_report_error", false));
        return;
    }
    ModalScope scope(*this);
    if (MessageBoxByKeys(this, "error_debug_log_off", "Caption.Notice", kMessageYesNo) != kCommandYes || IsClosing())
        return;
    // Written from the next start on: the program ends now.
    diagnostics.enableDebugLog = true;
    m_model->SaveConfig();
    // Posted instead of run here, so the exit comes after this handler and its modal scope have
    // ended.
    PostCommandInt(kCommandExit, 0);
}

void CPhoneWin::OnCheckVersion(wxCommandEvent& /*event*/)
{
    // The check runs as a job of its own, so the window stays usable meanwhile.
    RunWorker(new CCheckForUpdatesThread(true, true), kMainWindowJobStackSize);
}

// Offers a new version and starts the download on the affirmative answer. The choice about being
// reminded later is saved whatever the answer was.
void CPhoneWin::OnNewVersion(const wxString& url, const wxString& /*version*/, const wxString& /*library*/)
{
    if (IsClosing())
        return;
    CWindow* skin = CSkin::CreateWindow("Dialog.New.Version");
    if (!skin)
        return;
    CGeneralOptions& general = m_model->GetOptions().general;
    int result;
    bool nextWeek;
    {
        ModalScope scope(*this);
        // The last argument tells the dialog whether a reminder date is already stored.
        CNewVersionDlg dialog(skin, this, url, general.dontWarnNewVersionDate.IsValid());
        result = dialog.ShowModal();
        // Must be read inside the block, as the dialog no longer exists after it.
        nextWeek = dialog.IsCheckNextWeek();
    }
    if (result == kCommandAffirmative && !IsClosing()) {
        // A window left from a running download is used again, so there is at most one. If the
        // skin has no progress dialog, the download runs without a feed.
        if (!m_progress)
            if (CWindow* progressSkin = CSkin::CreateWindow("Dialog.Progress"))
                m_progress = new CProgressDlg(progressSkin, this);
        if (m_progress)
            m_progress->Show();
        // Refused while another download runs: that one keeps the window and reports to it.
        if (!CDownloadAndInstallThread::Start(url, m_progress ? m_progress->GetFeed() : nullptr) &&
            !CDownloadAndInstallThread::IsRunning())
            CloseProgressDialog();
    }
    // An invalid date stands for no stored choice, and IsValid above reads it that way the next
    // time.
    general.dontWarnNewVersionDate = nextWeek ? wxDateTime::Now() : wxDateTime();
    m_model->SaveConfig();
}

void CPhoneWin::CloseProgressDialog()
{
    if (!m_progress)
        return;
    // Deleted when the events already queued for it have run.
    m_progress->Destroy();
    // Cleared at once, although the dialog itself goes later, so that a new download creates its
    // own window.
    m_progress = nullptr;
}

void CPhoneWin::OnUpdateReady(wxCommandEvent& /*event*/)
{
    CloseProgressDialog();
    // The unpacked update stays where the download put it: nothing is started
    // from here, whatever the answer.
    ShowMessage("prompt_install_new_version", "Caption.Notice", kMessageYesNo);
}

void CPhoneWin::OnUpdateFailed(wxCommandEvent& event)
{
    CloseProgressDialog();
    // The job's error code travels in the event's extra value; it goes to the log and no box is
    // shown.
    LogFormat(kLogAlways, "Downloading software update failed, code: %ld", event.GetExtraLong());
}
