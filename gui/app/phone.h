// The application model: the user's data, the engine attachment, the calls and the dialing.
#pragma once

#include <wx/string.h>

#include <memory>
#include <vector>

#include "bindings/external.h"
#include "bindings/handler_interfaces.h"
#include "bindings/wrapper_imp.h"
#include "foundation/account_context.h"
#include "foundation/branding.h"
#include "foundation/contacts.h"
#include "foundation/countries.h"
#include "foundation/debug_log.h"
#include "foundation/histories.h"
#include "foundation/level_range.h"
#include "foundation/options.h"
#include "foundation/privacy_rules.h"
#include "foundation/sound_object.h"
#include "web/provision.h"
#include "web/web_phone_model.h"

class CCall;
class IPhoneWindow;

// The calls of one list; never written to a file. Deleting the list deletes its calls.
class CCallList : public TPropertyArray<CCall> {
public:
    // The index of `call`, or the count when absent.
    size_t IndexOf(const CCall* call) const;
    bool Contains(const CCall* call) const { return IndexOf(call) < GetCount(); }
    // Takes the first occurrence out (not deleted); false when absent.
    bool Remove(const CCall* call);
    void Exchange(CPropertyBag& /*bag*/, bool /*save*/) override {}
};

// GUI thread; one per process, reached through GetPhone(). Owns every call
// in its lists and its current call, and deletes each exactly once. The
// debug log is its first member and the engine attachment its third: logging
// works for its whole life and the engine is detached after everything else.
class CPhone : public IPhoneHandler, public IWebPhoneModel, public IAccountContext {
public:
    // Where the plug-in bridge looks, beside the executable.
    static constexpr const char* kPluginFolder = "Plugins";
    static constexpr const char* kPluginFile = "Plugin.dll";
    // The avatar pictures, beside the executable.
    static constexpr const char* kAvatarFolder = "Avatars";
    // The sound of a new chat message, from the skin.
    static constexpr const char* kNewMessageSound = "NewMessage.wav";
    // The random SIP port range of use_random_port.
    static constexpr int kRandomPortFirst = 32000;
    static constexpr int kRandomPortLast = 65000;
    // The engine sound table of the ringing device.
    static constexpr int kRingingTable = 1;

    // Attaches the engine, loads Config.xml, History.txt, Privacy.xml and Contacts.xml.
    CPhone();
    // Saves Config.xml, Privacy.xml and Contacts.xml, ends the current call, stops the engine last.
    ~CPhone() override;
    CPhone(const CPhone&) = delete;
    CPhone& operator=(const CPhone&) = delete;

    // The main window while it exists (null: nobody is asked).
    void SetWindow(IPhoneWindow* window) { m_window = window; }
    IPhoneWindow* GetWindow() const { return m_window; }

    // Off: the destructor writes no file (a start that failed before the settings were used).
    void SetSaveOnExit(bool save) { m_saveOnExit = save; }

    // Files.
    void LoadSaveConfig(bool save, bool force);
    void LoadSavePrivacy(bool save, bool force);
    void LoadSaveContacts(bool save, bool force);
    void LoadHistory(bool save);
    // Takes the record over.
    void AddHistory(CHistory* record);
    // Takes the record out (the caller deletes it) and rewrites the file.
    void RemoveHistory(CHistory* record);
    size_t GetHistoryCount() const { return m_history.GetCount(); }
    // After the skin is loaded: its Branding.xml, Provision.xml and Config.xml.
    void LoadSkinDefaults();
    // Applies the settings; restarts the engine when the SIP or IAX2 section
    // changed. Nothing after the general section when the engine does not start.
    void ApplyOptions();

    // Accounts and contacts.
    CAccount* FindAccount(const wxString& name, bool fallback) { return m_options.FindAccount(name, fallback); }
    wxString DefaultAccountName(const wxString& number);
    void AddAccount(CAccount* account);
    // Takes it out of the list (the caller deletes it).
    void RemoveAccount(CAccount* account);
    void RefreshDefaultAccount();
    bool IsKnownAccount(const CAccount* account) const;
    // The first person in the contacts, then in the unsaved persons, with the
    // number as one of its numbers and no other account; a new unsaved person
    // unless `doNotCreate`. None for an empty number.
    CPerson* FindContact(const wxString& number, const wxString& accountName, bool doNotCreate);
    CPerson* FindContactByNumber(const wxString& number, bool doNotCreate);
    void AddContact(CPerson* person);
    // Takes it out of both lists (the caller deletes it).
    void RemoveContact(CPerson* person);
    bool IsContact(const CPerson* person) const;
    bool IsSavedContact(const CPerson* person) const;
    void BindContactAccount(CPerson* person);
    bool IsBlocked(const CPerson* person);
    // Blocking also hides the user's presence from the person.
    void SetBlocked(const CPerson* person, bool blocked);
    wxString GetRandomAvatar() const;

    // Calls.
    // The current call, else the call of the selected line.
    CCall* GetCurrentCall() const;
    // The current call alone (none while only a line holds a call).
    CCall* GetCurrentCallMember() const { return m_currentCall; }
    void SetCurrentCall(CCall* call) { m_currentCall = call; }
    CCall* GetLineCall(size_t index) const { return m_lines.Item(index); }
    size_t IndexOfLineCall(const CCall* call) const { return m_lines.IndexOf(call); }
    bool HasLineCall(const CCall* call) const { return call && m_lines.Contains(call); }
    size_t CountLineCallsOf(const CPerson* person) const;
    size_t GetLineCount() const { return m_lines.GetCount(); }
    size_t GetSelectedLine() const { return m_selectedLine; }
    size_t SelectLine(size_t index);
    CCall* AddLineCall(CCall* call);
    void AddFaxCall(CCall* call) { m_faxCalls.Add(call); }
    void AddHeldCall(CCall* call) { m_heldCalls.Add(call); }
    void AddWaitingCall(CCall* call) { m_waitingCalls.Add(call); }
    void RemoveFaxCall(CCall* call) { m_faxCalls.Remove(call); }
    void RemoveHeldCall(CCall* call) { m_heldCalls.Remove(call); }
    // False when the call was not waiting.
    bool RemoveWaitingCall(CCall* call) { return m_waitingCalls.Remove(call); }
    bool IsHeldCall(const CCall* call) const { return m_heldCalls.Contains(call); }
    bool IsWaitingCall(const CCall* call) const { return m_waitingCalls.Contains(call); }
    bool IsConferenceCall(const CCall* call) const { return m_conferenceCalls.Contains(call); }
    void AddConferenceCall(CCall* call) { m_conferenceCalls.Add(call); }
    void RemoveConferenceCall(CCall* call) { m_conferenceCalls.Remove(call); }
    // The lists in their order, for the pages that show them.
    const CCallList& GetWaitingCalls() const { return m_waitingCalls; }
    const CCallList& GetHeldCalls() const { return m_heldCalls; }
    const CCallList& GetFaxCalls() const { return m_faxCalls; }
    size_t GetActiveCount() const;
    bool IsActiveCall(const CCall* call) const;
    // Whether the model still holds the call (compared by address only, so a
    // deleted call may be asked about).
    bool HasCall(const CCall* call) const;
    // The call of a serial number among every call the model holds, or none.
    CCall* FindCallBySerial(uint64_t serial) const;
    // Ends a finished call's membership everywhere; the caller deletes it.
    void RemoveCall(CCall* call);
    // Dials: a call in a line slot, or none (logged) when no account could place it.
    CCall* CreateCall(CPerson* person, const wxString& number, const wxString& faxFile);
    void OnTick();
    void PlayNewMessageSound();
    wxString StripDialChars(const wxString& number);

    COptions& GetOptions() { return m_options; }
    CContacts& GetContacts() { return m_contacts; }
    CContacts& GetUnsavedPersons() { return m_unsaved; }
    CHistories& GetHistories() { return m_history; }
    CPrivacyRules& GetPrivacyRules() { return m_privacy; }
    CBranding& GetBranding() { return m_branding; }
    CCountries& GetCountries() { return m_countries; }
    CProvision& GetProvision() { return m_provision; }
    CExternal& GetExternal() { return m_external; }
    const CLevelRange& GetInputLevel() const { return m_inputLevel; }
    const CLevelRange& GetOutputLevel() const { return m_outputLevel; }
    // Both meters start over from silence.
    void ResetLevels()
    {
        m_inputLevel.Reset();
        m_outputLevel.Reset();
    }
    const std::vector<wxString>& GetAvatars() const { return m_avatars; }
    const CSoundObject* GetNewMessageSound() const { return m_newMessageSound.get(); }

    // IPhoneHandler: events of no account or call.
    void OnAudioLevel(double inputDb, double outputDb) override;
    void OnIncomingCall(ICallControl* control, const char* party, const char* user, const char* uri,
                        const char* calledUser, int value) override;

    // IWebPhoneModel.
    void SaveConfig() override { LoadSaveConfig(true, false); }
    void SetServiceAccountPassword(const wxString& password) override;
    void ApplyServiceAccount(bool force) override;

    // IAccountContext.
    COptions* GetAccountOptions() override { return &m_options; }
    CContacts* GetAccountContacts() override { return &m_contacts; }
    IUserHandler* MakeUserHandler(CAccount& account) override;
    void RegisterServiceAccountAgain() override;

private:
    void LoadUserFiles();
    void FillAvatars();

    CDebugLog m_log{0};
    CCall* m_currentCall = nullptr;
    CEngineAttachment m_engine;
    CCallList m_faxCalls;
    CCallList m_heldCalls;
    CCallList m_waitingCalls;
    // A slot may be empty (null).
    CCallList m_lines;
    size_t m_selectedLine = 0;
    CCallList m_conferenceCalls;
    std::vector<wxString> m_avatars;
    CExternal m_external;
    COptions m_options;
    CContacts m_contacts;
    CContacts m_unsaved;
    CBranding m_branding;
    CHistories m_history;
    CCountries m_countries;
    CProvision m_provision;
    CPrivacyRules m_privacy;
    std::unique_ptr<CSoundObject> m_newMessageSound;
    CLevelRange m_inputLevel;
    CLevelRange m_outputLevel;
    IPhoneWindow* m_window = nullptr;
    bool m_saveOnExit = true;
};

// The one phone model; null before it exists and after it is destroyed. GUI thread.
CPhone* GetPhone();
