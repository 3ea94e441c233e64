// The main window: the skinned frame over "Dialog.Phone" with its pages, docks,
// choosers and the dial field, the hub every command of the program reaches.
#pragma once

#include <wx/datetime.h>
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <memory>
#include <vector>

#include "app/account_combo.h"
#include "app/contact_state_combo.h"
#include "app/line_manager.h"
#include "app/phone_window.h"
#include "foundation/contact_state.h"
#include "skin/dock_element.h"
#include "skin/edit_filter.h"
#include "skin/element_ref.h"
#include "skin/native_ref.h"
#include "skin/select_ref.h"
#include "skin/show_element.h"
#include "skin/skinned_dlg.h"
#include "skin/skinned_frm.h"
#include "skin/slider_ref.h"
#include "web/web_main_window.h"

class CPhone;
class CPageActive;
class CPageContact;
class CPageDialPad;
class CPageHistory;
class CPagePhone;
class CPageSignUp;
class CProfile;
class CProgressDlg;
class CVolume;

// Commands the main window posts to itself or gets from the program.
inline constexpr int kCommandAutoSignIn = 1002;
inline constexpr int kCommandOptions = 1008;
inline constexpr int kCommandFirstRun = 1215;
inline constexpr int kCommandLevelMeters = 1227;
inline constexpr int kCommandRestore = 1156;
inline constexpr int kCommandIconize = 1157;
inline constexpr int kCommandExitNow = 1159;
inline constexpr int kCommandMenuBarTitle = 1028;
inline constexpr int kCommandFilterChanged = 1058;
inline constexpr int kCommandShowRight = 1046;
inline constexpr int kCommandShowBottom = 1047;
inline constexpr int kCommandShowActive = 1049;
inline constexpr int kCommandShowHistory = 1050;
inline constexpr int kCommandShowContact = 1053;
inline constexpr int kCommandShowDialPad = 1054;
inline constexpr int kCommandToggleSpeaker = 1063;
inline constexpr int kCommandToggleMicrophone = 1065;
inline constexpr int kCommandSortContactsByName = 1012;
inline constexpr int kCommandSortContactsByPresence = 1013;
inline constexpr int kCommandShowOffline = 1016;
inline constexpr int kCommandHideOffline = 1017;
// The page that brings a floating page's container to the front.
inline constexpr int kCommandRaiseContainer = 1155;
// The main timer's period.
inline constexpr int kMainTimerMilliseconds = 1000;
// The level meters' period while a call is current.
inline constexpr int kLevelMeterMilliseconds = 200;
// The idle check of auto-away runs on every tenth tick.
inline constexpr int kAutoAwayCheckTicks = 10;
// Stack of the jobs the window starts.
inline constexpr unsigned kMainWindowJobStackSize = 65536;

// GUI thread. Owns its skin tree (through the frame), its members and, as
// child windows, its pages. The model is not owned and outlives the window.
class CPhoneWin : public CSkinnedFrm, public IPhoneWindow, public IWebMainWindow, public ICallSwitcher {
public:
    // A row of the button-command table: the ids `first` to `last` go to
    // `handler`. Rows are searched in order; a handler that skips the event
    // lets the search go on.
    using CommandHandler = void (CPhoneWin::*)(wxCommandEvent&);
    struct CommandRow {
        int first;
        int last;
        CommandHandler handler;
    };

    // Held by a handler while it runs a modal dialog over the window. A destroy asked meanwhile
    // (a close included) ends the open dialogs and happens when the last scope ends: the window
    // would otherwise delete a dialog whose modal loop still runs on a stack below.
    class ModalScope {
    public:
        explicit ModalScope(CPhoneWin& window) : m_window(window) { ++m_window.m_modalDepth; }
        ~ModalScope() { m_window.LeaveModal(); }
        ModalScope(const ModalScope&) = delete;
        ModalScope& operator=(const ModalScope&) = delete;

    private:
        CPhoneWin& m_window;
    };

    // Takes the tree (a copy of "Dialog.Phone"); runs the whole initialisation.
    CPhoneWin(CWindow* skin, CPhone* model, const wxIcon& icon);
    ~CPhoneWin() override;
    // Waits for the modal dialogs of the window's handlers to end (see ModalScope).
    bool Destroy() override;
    // A destroy waits for a modal dialog to end: nothing new may start.
    bool IsClosing() const { return m_destroyPending; }

    // The provisioning login dialog: on OK the login goes into the provisioning
    // description (and into the settings only when the user asks to keep it); false when cancelled.
    static bool ProvisioningLogin(wxWindow* parent, CPhone* model, const wxIcon& icon);

    // A command line of this start or of another instance ("show", "show=<text>").
    void ApplyCommandLine(const wxString& text);

    // Layout.
    void PlaceDockArea();
    void LayoutPanels();
    void FitToVisibleChildren(CWindow* root, bool skinOnly);
    void SetAreasShown(CWindow* root, bool shown, const wxString& areaToSet, const wxString& otherArea);
    void ShowBottomArea(bool shown);
    void ShowRightArea(bool shown);
    void ShowPage(wxWindow* page);
    void ShowPageByName(const wxString& name);
    void CheckPageButton(const wxString& buttonName, wxWindow* page);
    void FilterContacts(const wxString& text);

    // Messages: the main window is brought to the front first.
    int ShowMessage(const wxString& textKey, const wxString& captionKey, int style);
    int ShowMessageTitled(const wxString& textKey, int style);

    // IPhoneWindow.
    void SetDefaultAccount(const wxString& name) override;
    void ShowIncomingCall(CCall* call, int value) override;
    void OnCallEnded(CCall* call) override;
    void UpdatePages() override;
    void RefreshContacts() override;
    void AddHistory(CHistory* record) override;
    void ShowError(const wxString& key) override { ShowError(key, false); }
    void SelectCall(CCall* call) override;
    void OnFaxCall(CCall* call) override;
    void OnUrlReceived(const wxString& url) override { OnUrlReceived(url, false); }
    void OnTransferRequest(CCall* call) override;
    void SaveContact(CPerson* person) override;
    void FillContactPage() override;
    ContactPrompt PromptAddContact(const wxString& messageKey) override;
    void RefreshStatus(bool force) override;
    void OnSignInFailed(int code) override;

    // IWebMainWindow.
    wxWindow* GetWindow() override { return this; }
    void PostCommandInt(int id, long value) override;
    void OnNewVersion(const wxString& url, const wxString& version, const wxString& library) override;
    bool AskProvisionIdent() override;

    // Calls (phone_win_calls.cpp).
    void Dial(CPerson* contact, const wxString& number, const wxString& faxFile, bool video);
    // With the contact found for the number (a new unsaved one when none).
    void DialNumber(const wxString& number, const wxString& faxFile, bool video);
    // Asks for the document; without a number only the error.
    void SendFax(const wxString& number);
    void HoldForSwitch(CCall* call) override;
    // Refreshes the active-calls page afterwards; reports nothing (always false).
    bool ShowTransferDialog(CCall* call, wxWindow* parent);
    CPageActive* GetActivePage() const;

    // The user's data, accounts and presence (phone_win_operations.cpp).
    // Takes the person over: it ends in the contact list or is deleted. A
    // saved number is replaced only when forced or after the user's Yes.
    void AddContact(CPerson* person, bool forced);
    // Unless forced, only after the user's Yes; the person is deleted.
    void DeleteContact(CPerson* person, bool forced);
    void UpdateContact(CPerson* person);
    // The blocking privacy rule of the person's number, saved and sent to the service.
    void SetBlocked(CPerson* person, bool blocked);
    // Takes the record out of the history and deletes it; History.txt is rewritten.
    void DeleteHistory(CHistory* record);
    // Stores the chosen state and shows and publishes what it means now.
    void SetStatus(ContactState state, bool forced);
    void RefreshAvatars();
    // The skin picture the tray icon was last given, empty before the first.
    const wxString& GetTrayIconName() const { return m_trayIconName; }

    // Signing in to the account service (phone_win_sign_in.cpp).
    CPageSignUp* GetSignUpPage() const;

    // Timers and audio controls (phone_win_timers.cpp).
    // The call information panel; `clear` empties it when no call is current.
    void UpdateCallInfo(bool clear);
    // One main tick with the pointer seen now.
    void Tick(const wxPoint& pointer, const wxDateTime& now);
    void StartLevelMeters();
    void StopLevelMeters();
    bool IsAutoAway() const { return m_autoAway; }
    void ApplyMicrophoneVolume(int volume);
    void ApplySpeakerVolume(int volume);
    // Applies the audio options only when the mode changes.
    void SetSpeakerMode(bool on);
    void MuteSpeaker(bool mute);
    void MuteMicrophone(bool mute);

    // Commands (phone_win_commands.cpp).
    // The error box of a language key; `forced` ones ignore the suppression
    // and offer no "Dont.Show.Again".
    void ShowError(const wxString& key, bool forced);
    // Opens a web page a call carried, after asking unless forced; other schemes are only logged.
    void OnUrlReceived(const wxString& url, bool forced);
    void SetLanguage(const wxString& name);
    // A dial key: a tone on the current call, else the character into the dial field.
    void PressDialKey(int tone, wxChar character);
    // The dial-key command of a key press with a call current, 0 for none.
    static int DialKeyOf(const wxKeyEvent& event);
    // The button command `id` through the window's handlers at once.
    void RunCommandNow(int id);
    CLineManager& GetLineManager() { return m_lines; }

    CPhone* GetModel() const { return m_model; }
    CEditFilter& GetDialFilter() { return m_dialFilter; }
    CShowElement& GetRightDock() { return m_rightDock; }
    CShowElement& GetBottomDock() { return m_bottomDock; }
    CDockElement& GetDockElement() { return m_dock; }
    CPageDialPad* GetDialPadPage() const { return m_pageDialPad; }
    // The window of a running update download, null when none.
    CProgressDlg* GetProgressDialog() const { return m_progress; }
    CPageContact* GetContactPage() const { return m_pageContact; }
    CPageHistory* GetHistoryPage() const { return m_pageHistory; }
    bool IsFirstRun() const { return m_firstRun; }

private:
    // Calls.
    void RefreshActivePage();
    // The start page (the root's "extra") with the dial pad in the right dock.
    void ShowStartPage();
    void ListAsWaiting(CCall* call);
    // Whether the call the pointer named still exists (by its serial number).
    bool IsLiveCall(const CCall* call, uint64_t serial) const;
    // The transfer dialog's result; 0 when there is no dialog.
    int RunTransferDialog(CCall* call, wxWindow* parent);
    void OnFaxButton(wxCommandEvent& event);
    void OnDialButton(wxCommandEvent& event);
    void OnHoldButton(wxCommandEvent& event);
    void OnHangButton(wxCommandEvent& event);
    void OnAutoButton(wxCommandEvent& event);
    void OnVideoButton(wxCommandEvent& event);
    void OnTransferButton(wxCommandEvent& event);
    void OnAutoAnswerSettings(wxCommandEvent& event);
    void OnSelectLine(wxCommandEvent& event);

    // Timers.
    void OnTimer(wxTimerEvent& event);
    void OnLevelTimer(wxTimerEvent& event);
    void ShowLevels();
    void OnToggleLevelMeters(wxCommandEvent& event);
    void OnMicrophoneVolume(wxCommandEvent& event);
    void OnSpeakerVolume(wxCommandEvent& event);
    // The user was active: the last activity is now and auto-away ends.
    void NoteActivity();
    void EndAutoAway();

    // Commands.
    void BindCallEvents();
    void OnMenu(wxCommandEvent& event);
    void OnPopupMenu(wxCommandEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnKey(wxKeyEvent& event);
    void OnDialKey(wxCommandEvent& event);
    void OnWelcome(wxCommandEvent& event);
    void LeaveModal();
    void OnLanguage(wxCommandEvent& event);
    void OnDownloadManual(wxCommandEvent& event);
    void OnVisitWebSite(wxCommandEvent& event);
    void OnOpenUrl(wxCommandEvent& event);
    void OnEnableLog(wxCommandEvent& event);
    void OnDisableLog(wxCommandEvent& event);
    void OnReportProblem(wxCommandEvent& event);
    void OnCheckVersion(wxCommandEvent& event);
    void OnUpdateReady(wxCommandEvent& event);
    void OnUpdateFailed(wxCommandEvent& event);
    void CloseProgressDialog();
    void OnShowLog(wxCommandEvent& event);

    // Operations.
    void BindOperations();
    void OnStatusMenu(wxCommandEvent& event);
    void OnStatusCombo(wxCommandEvent& event);
    void OnAccountCombo(wxCommandEvent& event);
    void OnRegister(wxCommandEvent& event);
    void OnUnregister(wxCommandEvent& event);
    void OnRegisterAll(wxCommandEvent& event);
    void OnUnregisterAll(wxCommandEvent& event);
    void OnAccountReceived(wxCommandEvent& event);
    void OnServicesReceived(wxCommandEvent& event);
    void OnCountriesReceived(wxCommandEvent& event);
    void OnSelectAvatar(wxCommandEvent& event);
    // The contact page with an empty filter and `select` highlighted; the history page with an empty filter.
    void RefillContactPage(CPerson* select);
    void RefillHistoryPage();
    // Deletes a person that left the contact list, unless a call still has it as its party.
    void RetirePerson(CPerson* person);
    // The tray icon of the service account's state and the shown presence.
    void UpdateTrayState(ContactState shown);

    // Sign-in.
    void OnSignIn(wxCommandEvent& event);
    void OnSignOut(wxCommandEvent& event);
    void OnSignInSucceeded(wxCommandEvent& event);
    void OnSignInPageDone(wxCommandEvent& event);
    void OnSignUpAbort(wxCommandEvent& event);
    void OnSignUpFailed(wxCommandEvent& event);
    // Starts the login job; a job that cannot start fails like an exchange.
    void StartLogin(CProfile& profile);

    void Init(const wxIcon& icon);
    void CreatePages();
    // Docks the page and hands it to its side area; the client pane shows only
    // the pages that no side area of the skin takes.
    void DockPage(wxWindow* page, CShowElement& side);
    bool HasSideArea(const wxWindow* page) const;
    // Fills the account-error list (one entry per account in error).
    void FillAccountErrors();

    // The button-command table and its dispatch.
    static const std::vector<CommandRow>& CommandRows();
    void OnButton(wxCommandEvent& event);

    // Frame events.
    void OnSize(wxSizeEvent& event);
    void OnMove(wxMoveEvent& event);
    void OnFilterChanged(wxCommandEvent& event);

    // Commands of the layout.
    void OnToggleBottom(wxCommandEvent& event);
    void OnToggleRight(wxCommandEvent& event);
    void OnShowActive(wxCommandEvent& event);
    void OnShowHistory(wxCommandEvent& event);
    void OnShowContact(wxCommandEvent& event);
    void OnShowDialPad(wxCommandEvent& event);
    // The contact list's view: offline contacts shown or hidden, sorted by name or by presence.
    void OnContactView(wxCommandEvent& event);
    void OnToggleMicrophoneGroup(wxCommandEvent& event);
    void OnToggleSpeakerGroup(wxCommandEvent& event);
    void ToggleGroup(const wxString& groupName, CElementRef& toggle);

    // Commands of the frame.
    void OnShowOptions(wxCommandEvent& event);
    void OnRemoteCommand(wxCommandEvent& event);
    void OnExitCommand(wxCommandEvent& event);
    void OnRestore(wxCommandEvent& event);
    void OnIconize(wxCommandEvent& event);
    void BringToFront();

    wxTimer m_levelMeterTimer;
    wxIcon m_icon;
    CPhone* m_model;
    wxTimer m_mainTimer;
    wxDateTime m_lastActivity;
    CDockElement m_dock;
    CShowElement m_rightDock;
    CShowElement m_bottomDock;
    CAccountCombo m_accountCombo;
    CContactStateCombo m_statusCombo;
    CElementRef m_speakerToggle;
    CSliderRef m_speakerVolume;
    CElementRef m_microphoneToggle;
    CSliderRef m_microphoneVolume;
    CVolume* m_inputLevel;
    CVolume* m_outputLevel;
    TNative<wxTextCtrl> m_dialText;
    CPagePhone* m_pageSignUp = nullptr;
    CPagePhone* m_pageActive = nullptr;
    CPageHistory* m_pageHistory = nullptr;
    CPageContact* m_pageContact = nullptr;
    CPageDialPad* m_pageDialPad = nullptr;
    CSelectRef m_accountErrors;
    CEditFilter m_dialFilter;
    bool m_firstRun = false;
    CLineManager m_lines{GetSkin(), "Panel.Lines"};
    // Auto-away: the pointer seen by the last tick, the flag, and the ticks so far.
    wxPoint m_lastPointer{0, 0};
    bool m_autoAway = false;
    int m_ticks = 0;
    // Owned; from a confirmed update download until its outcome arrives.
    CProgressDlg* m_progress = nullptr;
    // Handlers running a modal dialog, and a destroy waiting for them.
    int m_modalDepth = 0;
    bool m_destroyPending = false;
    // Built from "Menu.Tray" for the tray icon, which copies it for each context menu.
    std::unique_ptr<wxMenu> m_trayMenu;
    wxString m_trayIconName;
};

// Whether the profile signs in by itself: it has not declined the service,
// signs in automatically, keeps its password, and has a login and a password.
bool CanSignInAutomatically(const CProfile& profile);
// The state the user is shown as: online is on the phone during a call and
// away while auto-away holds; any other choice is shown as chosen.
ContactState ShownPresenceState(ContactState chosen, bool inCall, bool autoAway);
// The tray picture: disconnected or connecting by the service account's
// registration state, and once registered the picture of the shown state.
wxString TrayIconNameFor(long serviceAccountState, ContactState shown);

// The history record of a call that ends now.
CHistory* MakeCallHistory(const CCall& call, const wxDateTime& now);
// Whether a URL that a call carried may be opened (web pages only).
bool IsOpenableUrl(const wxString& url);

// The one main window: set by its initialisation, cleared by its destructor
// and at exit. GUI thread, except PostToPhoneWin.
CPhoneWin* GetPhoneWin();
void SetPhoneWin(CPhoneWin* window);
// Queues the button command `id` with `text` on the main window; dropped while
// there is none. Any thread: the single-instance listener posts through it.
void PostToPhoneWin(long id, const wxString& text);
