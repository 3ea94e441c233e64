// The main window: construction, initialisation, the button-command table, the
// command line and shut-down.
#include "app/phone_win.h"

#include <wx/app.h>
#include <wx/dialog.h>

#include <memory>
#include <mutex>

#include "app/page_active.h"
#include "app/page_contact.h"
#include "app/page_dial_pad.h"
#include "app/page_history.h"
#include "app/call.h"
#include "app/contact_list.h"
#include "app/kavrin_remote.h"
#include "app/page_phone.h"
#include "app/page_sign_up.h"
#include "app/phone.h"
#include "app/tray_icon.h"
#include "dialogs/message_box.h"
#include "dialogs/provision_ident_dlg.h"
#include "foundation/desktop.h"
#include "foundation/folders.h"
#include "foundation/localisation.h"
#include "foundation/log_dlg.h"
#include "skin/command_events.h"
#include "skin/element_functions.h"
#include "skin/skin.h"
#include "skin/skin_menu.h"
#include "skin/skinned_dlg.h"
#include "skin/volume.h"
#include "skin/window.h"
#include "skin/window_utils.h"
#include "web/check_for_updates_thread.h"
#include "web/provision.h"

namespace {

// The product named in the start-at-login question.
constexpr const char* kProductName = "Kavrin Quorvel";
constexpr const char* kStartAtLoginQuestion = "Do you want '%s' to start when you log in ?";

// Guards the main-window pointer against the listener thread's posts.
std::mutex g_phoneWinLock;
CPhoneWin* g_phoneWin = nullptr;

}  // namespace

CPhoneWin* GetPhoneWin()
{
    return g_phoneWin;
}

void SetPhoneWin(CPhoneWin* window)
{
    std::lock_guard<std::mutex> lock(g_phoneWinLock);
    g_phoneWin = window;
    SetWebMainWindow(window);
}

void PostToPhoneWin(long id, const wxString& text)
{
    std::lock_guard<std::mutex> lock(g_phoneWinLock);
    if (g_phoneWin)
        PostCommandString(g_phoneWin, id, text);
}

CPhoneWin::CPhoneWin(CWindow* skin, CPhone* model, const wxIcon& icon)
    : CSkinnedFrm(skin, nullptr, wxID_ANY, skin->GetText(), wxBORDER_NONE | wxFRAME_SHAPED),
      m_model(model),
      m_lastActivity(wxDateTime::Now()),
      m_dock(this),
      m_rightDock(skin, "Right.Dock"),
      m_bottomDock(skin, "Bottom.Dock"),
      m_accountCombo(skin, "Show.Account", "Open.Account"),
      m_statusCombo(skin, "Show.Status", "Open.Status"),
      m_speakerToggle(skin, "Toggle.Speaker"),
      m_speakerVolume(skin, "Volume.Speaker"),
      m_microphoneToggle(skin, "Toggle.Microphone"),
      m_microphoneVolume(skin, "Volume.Microphone"),
      m_inputLevel(dynamic_cast<CVolume*>(skin->FindChild("Volume.AudioIn.Volume"))),
      m_outputLevel(dynamic_cast<CVolume*>(skin->FindChild("Volume.AudioOut.Volume"))),
      m_dialText(this, "Filter.Dial"),
      m_accountErrors(skin, "Error.List", wxString()),
      m_dialFilter(m_dialText.Get())
{
    // Frame events first, then the command table: handlers bound later run
    // first, and the table must see every button before anything else does.
    Bind(wxEVT_SIZE, &CPhoneWin::OnSize, this);
    Bind(wxEVT_MOVE, &CPhoneWin::OnMove, this);
    Bind(wxEVT_TEXT, &CPhoneWin::OnFilterChanged, this, kCommandFilterChanged);
    Bind(wxEVT_BUTTON, &CPhoneWin::OnButton, this);
    BindCallEvents();
    BindOperations();
    Init(icon);
}

CPhoneWin::~CPhoneWin()
{
    if (GetPhoneWin() == this)
        SetPhoneWin(nullptr);
    RemoveTrayIcon(this);
    if (m_model && m_model->GetWindow() == this)
        m_model->SetWindow(nullptr);
}

void CPhoneWin::Init(const wxIcon& icon)
{
    SetEscapeId(kCommandIconize);
    m_icon = icon;
    SetPhoneWin(this);
    m_model->SetWindow(this);
    if (CWindow* logSkin = CSkin::CreateWindow("Dialog.Log")) {
        auto* log = new CLogDlg(logSkin, this);
        if (icon.IsOk())
            log->SetIcon(icon);
    }
    m_levelMeterTimer.SetOwner(this, wxID_ANY);
    CWindow* root = GetSkin();
    if (root->IsSizeable())
        SetMinSize(root->GetRect().GetSize());
    m_model->LoadSkinDefaults();
    COptions& options = m_model->GetOptions();
    options.general.windowMain.Restore(this);

    // First run: no settings anywhere yet.
    if (!wxFileExists(FindDataFile("Config.xml"))) {
        m_firstRun = true;
        int answer = SkinMessageBox(wxString::Format(kStartAtLoginQuestion, kProductName), wxString(), 2, nullptr);
        options.general.startWithOs = answer == kCommandYes;
        m_model->LoadSaveConfig(true, false);
    }

    if (!RunStartupProvisioning(m_model->GetProvision(), options, this))
        return;

    if (icon.IsOk() && GetDesktopState().kind != kDesktopNone) {
        SetIcon(icon);
        if (CWindow* trayMenu = CSkin::FindWindow("Menu.Tray"))
            m_trayMenu.reset(BuildMenuFromSkin(new wxMenu, trayMenu));
        AddTrayIcon(this, icon, m_trayMenu.get());
    }

    m_model->ApplyOptions();
    m_mainTimer.SetOwner(this, wxID_ANY);
    m_mainTimer.Start(kMainTimerMilliseconds);
    // A placement kept from an earlier run wins over centring, or it could never be kept.
    if (options.general.windowMain.width == 0)
        Centre(wxBOTH);
    if (options.general.alwaysOnTop.Get())
        SetKeepAbove(true);
    // Iconized before it is mapped, so that the window manager maps it iconic;
    // asked afterwards, a manager that has not taken the window yet ignores it.
    if (options.general.startMinimized.Get())
        Iconize(true);
    Show();
    m_accountCombo.Fill(options.accounts, options.profile.account.Get(), false);
    RefreshStatus(true);
    UpdatePages();
    if (CWindow* menuBar = root->FindChild("Menu.Bar"))
        SetChildrenId(this, menuBar, kCommandMenuBarTitle);

    CreatePages();
    // The client pane's place, should the window have had no size event yet.
    PlaceDockArea();

    m_lines.SelectLineIndex(*m_model, *this, 0);
    SelectCall(nullptr);
    LayoutPanels();
    ShowRightArea(false);
    ShowBottomArea(false);
    if (!m_rightDock.GetPanels().empty() || !m_bottomDock.GetPanels().empty())
        FitToVisibleChildren(root, false);
    if (m_pageDialPad)
        m_rightDock.ShowPanel(m_pageDialPad);
    if (m_pageContact)
        m_bottomDock.ShowPanel(m_pageContact);
    // Taking the focus brings an iconized window back on this toolkit: a minimized start keeps it.
    if (!options.general.startMinimized.Get())
        FocusFirstChild(this, true);

    CCheckForUpdatesThread::StartAtStartUp(options.general, wxDateTime::Now());
    if (m_firstRun)
        PostCommandInt(kCommandFirstRun, 0);
    else if (!options.profile.dontSignup.Get())
        PostCommandInt(kCommandAutoSignIn, 1);
    options.contactServers.DownloadContacts(m_model->GetContacts());
}

void CPhoneWin::CreatePages()
{
    if (CWindow* skin = CSkin::CreateWindow("Dialog.Active")) {
        m_pageActive = new CPageActive(skin, this, m_model);
        DockPage(m_pageActive, m_rightDock);
    }
    if (CWindow* skin = CSkin::CreateWindow("Dialog.History")) {
        m_pageHistory = new CPageHistory(skin, this, &m_model->GetHistories());
        DockPage(m_pageHistory, m_bottomDock);
    }
    if (CWindow* skin = CSkin::CreateWindow("Dialog.Contact")) {
        // Without a list of its own the window leaves the account errors to the page.
        m_pageContact = new CPageContact(skin, this, m_model, !m_accountErrors.GetList());
        DockPage(m_pageContact, m_bottomDock);
    }
    if (CWindow* skin = CSkin::CreateWindow("Dialog.DialPad")) {
        m_pageDialPad = new CPageDialPad(skin, this);
        DockPage(m_pageDialPad, m_rightDock);
    }
    // Not docked: it lies over the "SignUp" area while it is shown.
    if (CWindow* skin = CSkin::CreateWindow("Dialog.SignUp"))
        m_pageSignUp = new CPageSignUp(skin, this);
}

void CPhoneWin::FillAccountErrors()
{
    m_accountErrors.Clear();
    COptions& options = m_model->GetOptions();
    CContactList::AddAccountErrors(m_accountErrors, options.specialAccount, options.accounts, "Account.Error.Normal",
                                   "Account.Error.Active");
}

// The button commands of the main window, in the order they are searched.
const std::vector<CPhoneWin::CommandRow>& CPhoneWin::CommandRows()
{
    static const std::vector<CommandRow> rows = {
        {kCommandOptions, kCommandOptions, &CPhoneWin::OnShowOptions},
        {1029, 1029, &CPhoneWin::OnExitCommand},
        {kCommandRemoteCommandLine, kCommandRemoteCommandLine, &CPhoneWin::OnRemoteCommand},
        {kCommandShowRight, kCommandShowRight, &CPhoneWin::OnToggleRight},
        {kCommandShowBottom, kCommandShowBottom, &CPhoneWin::OnToggleBottom},
        {kCommandShowActive, kCommandShowActive, &CPhoneWin::OnShowActive},
        {kCommandShowHistory, kCommandShowHistory, &CPhoneWin::OnShowHistory},
        {kCommandShowContact, kCommandShowContact, &CPhoneWin::OnShowContact},
        {kCommandShowDialPad, kCommandShowDialPad, &CPhoneWin::OnShowDialPad},
        {kCommandSortContactsByName, kCommandSortContactsByPresence, &CPhoneWin::OnContactView},
        {kCommandShowOffline, kCommandHideOffline, &CPhoneWin::OnContactView},
        {kCommandToggleSpeaker, kCommandToggleSpeaker, &CPhoneWin::OnToggleSpeakerGroup},
        {kCommandToggleMicrophone, kCommandToggleMicrophone, &CPhoneWin::OnToggleMicrophoneGroup},
        {kCommandRestore, kCommandRestore, &CPhoneWin::OnRestore},
        {kCommandIconize, kCommandIconize, &CPhoneWin::OnIconize},
        {kCommandExitNow, kCommandExitNow, &CPhoneWin::OnExitCommand},
        {kCommandTerminate, kCommandTerminate, &CPhoneWin::OnIconize},
    };
    return rows;
}

void CPhoneWin::OnButton(wxCommandEvent& event)
{
    int id = event.GetId();
    for (const CommandRow& row : CommandRows()) {
        if (id < row.first || id > row.last)
            continue;
        event.Skip(false);
        (this->*row.handler)(event);
        if (!event.GetSkipped())
            return;
    }
    // No entry: the frame's own handlers may still want it.
    event.Skip();
}

void CPhoneWin::ApplyCommandLine(const wxString& text)
{
    if (text.empty())
        return;
    wxString command = text.BeforeFirst('=').Lower();
    wxString argument = text.Find('=') == wxNOT_FOUND ? wxString() : text.AfterFirst('=');
    if (command != "show")
        return;
    if (argument.empty())
        BringToFront();
    else
        ShowMessageTitled(argument, 0);
}

void CPhoneWin::BringToFront()
{
    Show();
    Raise();
    if (IsIconized())
        Iconize(false);
}

int CPhoneWin::ShowMessage(const wxString& textKey, const wxString& captionKey, int style)
{
    if (IsClosing())
        return kCommandEscape;
    ModalScope scope(*this);
    BringToFront();
    wxString text = GetText(textKey);
    wxString caption = GetDialogText(captionKey);
    return SkinMessageBox(text.empty() ? textKey : text, caption.empty() ? captionKey : caption, style, this);
}

int CPhoneWin::ShowMessageTitled(const wxString& textKey, int style)
{
    return ShowMessage(textKey, GetTitle(), style);
}

void CPhoneWin::OnShowOptions(wxCommandEvent& /*event*/)
{
    std::unique_ptr<CWindow> skin(CSkin::CreateWindow("Dialog.Options"));
    if (!skin)
        return;
    // The options dialog is not built yet: the copy goes unused and only the
    // refresh that follows every run of the dialog is done.
    skin.reset();
    RefreshStatus(false);
    RefreshContacts();
    UpdatePages();
    m_accountCombo.Fill(m_model->GetOptions().accounts, m_model->GetOptions().profile.account.Get(), false);
}

void CPhoneWin::OnRemoteCommand(wxCommandEvent& event)
{
    ApplyCommandLine(event.GetString());
}

void CPhoneWin::OnExitCommand(wxCommandEvent& /*event*/)
{
    // A modal dialog over the window must end first. A skinned dialog disables
    // its parent; a message box is a plain toolkit dialog, which does not.
    if (!IsEnabled())
        return;
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal())
            return;
    Close(false);
}

void CPhoneWin::OnRestore(wxCommandEvent& /*event*/)
{
    if (IsIconized())
        Iconize(false);
    if (IsMaximized())
        Maximize(false);
}

void CPhoneWin::OnIconize(wxCommandEvent& /*event*/)
{
    Iconize(true);
}

void CPhoneWin::PostCommandInt(int id, long value)
{
    ::PostCommandInt(this, id, value);
}

bool CPhoneWin::AskProvisionIdent()
{
    // Asked before the window is shown: the dialog has no parent.
    return ProvisioningLogin(nullptr, m_model, m_icon);
}

bool CPhoneWin::ProvisioningLogin(wxWindow* parent, CPhone* model, const wxIcon& /*icon*/)
{
    COptions& options = model->GetOptions();
    CProvisionOptions entered = options.provision;
    if (!AskProvisionLogin(parent, entered))
        return false;
    CProvisionPreference& preference = model->GetProvision().preference;
    preference.user = entered.username.Get();
    preference.password = entered.password.Get();
    CProvisionOptions& login = options.provision;
    login.rememberUsernamePassword = entered.rememberUsernamePassword.Get();
    login.loginAutomatically = entered.loginAutomatically.Get();
    // A login the user did not ask to keep stays out of the settings altogether.
    bool keep = entered.rememberUsernamePassword.Get();
    login.username = keep ? entered.username.Get() : wxString();
    login.password = keep ? entered.password.Get() : wxString();
    return true;
}

void CPhoneWin::FillContactPage()
{
    if (m_pageContact)
        m_pageContact->Fill(*m_model, m_dialFilter.GetValue(), nullptr);
}
ContactPrompt CPhoneWin::PromptAddContact(const wxString& /*messageKey*/)
{
    return ContactPrompt::kNoPrompt;
}
