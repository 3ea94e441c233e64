// The application model.
#include "app/phone.h"

#include <unistd.h>

#include <wx/dir.h>
#include <wx/filename.h>

#include <cstdlib>
#include <ctime>

#include "app/call.h"
#include "app/login_notify.h"
#include "app/phone_window.h"
#include "app/user.h"
#include "foundation/folders.h"
#include "foundation/text_utils.h"
#include "foundation/utf8.h"
#include "foundation/wav_sound.h"
#include "skin/coord.h"
#include "skin/skin.h"

namespace {

// Holds the program's state behind one global pointer: options, accounts, contacts, privacy rules,
// history and calls. Construction publishes the object and loads the user's files;
// LoadSkinDefaults and ApplyOptions are separate steps. A new call starts in a line slot alone,
// and may later also be the current call or sit in the fax, held, waiting or conference list.
// Slots can be empty and keep their positions, so code that walks m_lines must expect nulls.
// Contacts are split between a saved list and an unsaved one for numbers met in calls.
CPhone*& ThePhone()
{
    static CPhone* phone = nullptr;
    return phone;
}

bool FileExists(const wxString& path)
{
    // F_OK asks just whether the path exists, so a file that cannot be read still counts.
    return ::access(ToUtf8(path).c_str(), F_OK) == 0;
}

void DeleteFile(const wxString& path)
{
    ::unlink(ToUtf8(path).c_str());
}

// Whether `number` is one of the person's numbers, tested in the file's order.
bool HasNumber(const CPerson& person, const wxString& number)
{
    return person.GetPhone() == number || person.GetHomePhone() == number || person.GetWorkPhone() == number ||
           person.GetCellPhone() == number || person.GetFaxNumber() == number;
}

CPerson* FindIn(CContacts& list, const wxString& number, const wxString& account)
{
    for (size_t i = 0; i < list.GetCount(); ++i) {
        CContact* person = list.Item(i);
        // The numbers first: they rule out nearly everybody, the account only decides between matches.
        if (!HasNumber(*person, number))
            continue;
        // A person without an account matches whatever account is asked for; otherwise the names
        // must agree, ignoring case. The first match in list order wins.
        const wxString& own = person->GetAccount();
        if (own.empty() || own.IsSameAs(account, false))
            return person;
    }
    return nullptr;
}

template <typename T>
bool RemoveFrom(TPropertyArray<T>& list, const T* item)
{
    // Compares addresses and stops at the first hit. The object itself is not deleted: AddContact
    // moves the same person to another list, and the destructor deletes the current call after
    // taking it out of the lists.
    for (size_t i = 0; i < list.GetCount(); ++i)
        if (list.Item(i) == item) {
            list.RemoveAt(i);
            return true;
        }
    return false;
}

}  // namespace

CPhone* GetPhone()
{
    return ThePhone();
}

size_t CCallList::IndexOf(const CCall* call) const
{
    for (size_t i = 0; i < GetCount(); ++i)
        if (Item(i) == call)
            return i;
    // The count stands for "not found", so callers compare the result with GetCount(). A null
    // argument finds the first empty slot.
    return GetCount();
}

bool CCallList::Remove(const CCall* call)
{
    return RemoveFrom<CCall>(*this, call);
}

CPhone::CPhone()
    : m_engine(this), m_external(GetExecutableSubfolderPath(kPluginFolder, kPluginFile))
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    ThePhone() = this;
    SetAccountContext(this);
    SetWebPhoneModel(this);
    LoadUserFiles();
    // Has to follow LoadUserFiles, which reads the scale. A scale of 0 or less leaves the
    // coordinates as they are.
    if (m_options.general.scale > 0)
        SetCoordinateScale(m_options.general.scale, m_options.general.scale);
    FillAvatars();
}

CPhone::~CPhone()
{
    // The slots point at calls the lists and the current call own; a call
    // held by a slot alone (still ringing in, or dialing) has no other owner
    // and goes with the listed ones below.
    std::vector<CCall*> slotOnly;
    while (m_lines.GetCount() > 0) {
        CCall* call = m_lines.RemoveAt(0);
        if (call && call != m_currentCall && !m_faxCalls.Contains(call) && !m_heldCalls.Contains(call) &&
            !m_waitingCalls.Contains(call) && !m_conferenceCalls.Contains(call))
            slotOnly.push_back(call);
    }
    // The history is not written here, because AddHistory and RemoveHistory update its file as
    // records come and go.
    if (m_saveOnExit) {
        LoadSaveConfig(true, false);
        LoadSavePrivacy(true, false);
        LoadSaveContacts(true, false);
    }
    if (m_currentCall) {
        // The member is cleared before the hang-up, so code reached from Terminate no longer finds
        // this call in m_currentCall.
        CCall* call = std::exchange(m_currentCall, nullptr);
        m_options.audio.SetCurrentCall(nullptr);
        call->Terminate();
        // It may also sit in a list: each call is deleted once.
        m_faxCalls.Remove(call);
        m_heldCalls.Remove(call);
        m_waitingCalls.Remove(call);
        m_conferenceCalls.Remove(call);
        delete call;
    }
    // Withdraws the registration only if it is still this object's, so that one made later by
    // another model stays.
    if (GetWebPhoneModel() == this)
        SetWebPhoneModel(nullptr);
    if (GetAccountContext() == this)
        SetAccountContext(nullptr);
    ThePhone() = nullptr;
    // The calls still listed go without hang-up; the engine stops after them
    // (it ends what is left), then the accounts and the log go.
    for (CCall* call : slotOnly)
        delete call;
    m_conferenceCalls.Clear();
    m_waitingCalls.Clear();
    m_heldCalls.Clear();
    m_faxCalls.Clear();
}

void CPhone::LoadUserFiles()
{
    // The options come first: LoadSaveContacts reads contactServers.persistLocal to decide whether
    // the contacts are loaded at all.
    LoadSaveConfig(false, false);
    LoadHistory(false);
    LoadSavePrivacy(false, false);
    LoadSaveContacts(false, false);
}

void CPhone::FillAvatars()
{
    wxString folder = GetExecutableFolderPath(kAvatarFolder);
    wxDir dir;
    if (!wxDir::Exists(folder) || !dir.Open(folder))
        return;
    // Takes each entry whose name does not start with a dot, subfolders included, without looking
    // at the file type.
    wxString entry;
    for (bool more = dir.GetFirst(&entry, wxString(), wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN); more;
         more = dir.GetNext(&entry))
        if (!entry.StartsWith("."))
            m_avatars.push_back(folder + "/" + entry);
}

// Files. A save always lands in the per-user folder; a load reads the
// per-user copy once there is one.

void CPhone::LoadSaveConfig(bool save, bool /*force*/)
{
    if (save) {
        m_options.SaveDataFile(COptions::kFileName, COptions::kRootName);
        return;
    }
    // Emptied first, so accounts from an earlier load do not remain beside those read now.
    m_options.accounts.Clear();
    m_options.LoadDataFile(COptions::kFileName, COptions::kRootName);
}

void CPhone::LoadSavePrivacy(bool save, bool /*force*/)
{
    if (save) {
        // Replaced in one step: a failed write leaves the old rules.
        m_privacy.SaveDataFile(CPrivacyRules::kFileName, CPrivacyRules::kRootName, true);
        return;
    }
    m_privacy.Clear();
    m_privacy.LoadDataFile(CPrivacyRules::kFileName, CPrivacyRules::kRootName);
}

void CPhone::LoadSaveContacts(bool save, bool force)
{
    // Without `keep` nothing stays on disk: a save deletes the user's contacts file, and a load
    // leaves the list empty. With persistLocal off, the destructor's unforced save therefore
    // removes the file, while a forced save writes it.
    bool keep = force || m_options.contactServers.persistLocal;
    if (save) {
        if (keep)
            m_contacts.SaveDataFile(CContacts::kFileName, CContacts::kRootName, true);
        else
            DeleteFile(GetUserDataFile(CContacts::kFileName));
        return;
    }
    m_contacts.Clear();
    if (keep)
        m_contacts.LoadDataFile(CContacts::kFileName, CContacts::kRootName);
}

void CPhone::LoadHistory(bool save)
{
    if (save) {
        m_history.LoadSave(GetUserDataFile(CHistories::kFileName), true);
        return;
    }
    m_history.Clear();
    m_history.LoadSave(FindFileToLoad(CHistories::kFileName), false);
}

void CPhone::AddHistory(CHistory* record)
{
    // When no history is kept, the record lives in memory for this run and no file is touched.
    if (!m_history.IsKeepingHistory()) {
        m_history.Add(record);
        return;
    }
    wxString path = GetUserDataFile(CHistories::kFileName);
    if (!FileExists(path) && FindDataFile(CHistories::kFileName) != path) {
        // The first record of this user: the history read from elsewhere comes along.
        m_history.Add(record);
        m_history.LoadSave(path, true);
        return;
    }
    // The usual case: the new record is appended, which spares rewriting the whole file. Add is
    // not called on this path, so AppendRecord is what must list the record in memory too.
    m_history.AppendRecord(path, record);
}

void CPhone::RemoveHistory(CHistory* record)
{
    m_history.RemoveAndSave(GetUserDataFile(CHistories::kFileName), record);
}

void CPhone::LoadSkinDefaults()
{
    if (auto stream = CSkin::OpenCurrentFile(CBranding::kFileName))
        m_branding.LoadStream(*stream, CBranding::kRootName);
    // The skin's own provision file wins; the one found in the data folders is read only when the
    // skin has none.
    if (auto stream = CSkin::OpenCurrentFile(CProvision::kFileName))
        m_provision.LoadStream(*stream, CProvision::kRootName);
    else
        m_provision.ExchangeFile(FindDataFile(CProvision::kFileName), CProvision::kRootName, false);
    if (auto stream = CSkin::OpenCurrentFile(COptions::kFileName)) {
        m_options.LoadStream(*stream, COptions::kRootName);
        // The skin's values hold for this run only: the user's file keeps its own.
        m_options.SetTransient(true);
    }
}

void CPhone::ApplyOptions()
{
    m_options.diagnostics.Apply(false);
    m_options.general.Apply(false);
    bool force = false;
    // A change to either protocol restarts the engine, since the ports are handed over when it
    // starts. Other changes are applied to the running engine.
    if (m_options.sip.IsChanged() || m_options.iax.IsChanged()) {
        StopLibrary();
        int sipPort = static_cast<int>(m_options.sip.port.Get());
        // The random port replaces the configured one for this start; the stored option is not
        // changed.
        if (m_options.sip.useRandomPort)
            sipPort = RandomRange(kRandomPortFirst, kRandomPortLast);
        long started = StartLibrary(sipPort, static_cast<int>(m_options.iax.port.Get()));
        if (started != 0) {
            LogFormat(kLogAlways, "Engine start failed: %ld", started);
            // Without an engine the remaining groups are not applied, and the message sound is
            // left as it was.
            return;
        }
        m_options.audio.InitSounds();
        // The restarted engine has to be given the settings again, so the groups below are applied
        // even where their values did not change.
        force = true;
    }
    m_options.sip.Apply(force);
    m_options.iax.Apply(force);
    m_options.rtp.Apply(force);
    m_options.stun.Apply(true, force);
    m_options.codecs.Apply(nullptr);
    m_options.network.Apply(force);
    m_options.audio.Apply(force);
    m_options.video.Apply(force);
    m_options.fax.Apply(force);
    for (size_t i = 0; i < m_options.accounts.GetCount(); ++i)
        m_options.accounts.Item(i)->Apply(force);
    m_options.restrictions.Apply(force);

    // The old sound is released before the new one is loaded. If the skin has none, the pointer
    // stays null and PlayNewMessageSound does nothing.
    m_newMessageSound.reset();
    m_newMessageSound = LoadSkinWav(kNewMessageSound);
    if (m_newMessageSound)
        m_newMessageSound->Open(CAudioOptions::kSoundRate, false, 0);
}

// Accounts and contacts.

wxString CPhone::DefaultAccountName(const wxString& number)
{
    // A number in e-mail form belongs to the special account; a plain one such as 100 goes to the
    // profile's account.
    if (IsValidEmail(number))
        return m_options.specialAccount.GetName();
    return m_options.profile.GetAccount();
}

void CPhone::AddAccount(CAccount* account)
{
    // Guards against listing the same object twice; it compares addresses, not names.
    for (size_t i = 0; i < m_options.accounts.GetCount(); ++i)
        if (m_options.accounts.Item(i) == account)
            return;
    m_options.accounts.Add(account);
}

void CPhone::RemoveAccount(CAccount* account)
{
    RemoveFrom<CAccount>(m_options.accounts, account);
    // The removed account may have been the default, so the window's default is looked up again
    // after the removal. If no account is found, the window gets an empty name.
    RefreshDefaultAccount();
}

void CPhone::RefreshDefaultAccount()
{
    CAccount* account = FindAccount(m_options.profile.GetAccount(), true);
    if (m_window)
        m_window->SetDefaultAccount(account ? account->GetName() : wxString());
}

bool CPhone::IsKnownAccount(const CAccount* account) const
{
    if (!account)
        return false;
    // The special account is a member of the options and not an entry in the account list, so it
    // needs its own test.
    if (account == &m_options.specialAccount)
        return true;
    for (size_t i = 0; i < m_options.accounts.GetCount(); ++i)
        if (m_options.accounts.Item(i) == account)
            return true;
    return false;
}

CPerson* CPhone::FindContact(const wxString& number, const wxString& accountName, bool doNotCreate)
{
    // An empty number would equal any blank number field, so the search would return an unrelated
    // person.
    if (number.empty())
        return nullptr;
    if (CPerson* found = FindIn(m_contacts, number, accountName))
        return found;
    if (CPerson* found = FindIn(m_unsaved, number, accountName))
        return found;
    if (doNotCreate)
        return nullptr;
    // The new person gets a number but no account. As FindIn lets an empty account match any, the
    // next call with this number finds the same person in m_unsaved instead of adding another.
    auto* person = new CContact;
    person->phone = number;
    m_unsaved.Add(person);
    return person;
}

CPerson* CPhone::FindContactByNumber(const wxString& number, bool doNotCreate)
{
    return FindContact(number, DefaultAccountName(number), doNotCreate);
}

void CPhone::AddContact(CPerson* person)
{
    // The cast is unchecked: the person must be a CContact, as those made by FindContact are.
    // Leaving the unsaved list first keeps the person from being in both lists, and adding someone
    // already saved just binds the account again.
    auto* contact = static_cast<CContact*>(person);
    RemoveFrom<CContact>(m_unsaved, contact);
    if (!IsSavedContact(person))
        m_contacts.Add(contact);
    BindContactAccount(person);
}

void CPhone::RemoveContact(CPerson* person)
{
    auto* contact = static_cast<CContact*>(person);
    RemoveFrom<CContact>(m_contacts, contact);
    RemoveFrom<CContact>(m_unsaved, contact);
}

bool CPhone::IsContact(const CPerson* person) const
{
    if (!person)
        return false;
    // Compares addresses and reads nothing through `person`, so the test also works for a pointer
    // whose object may be gone.
    for (const CContacts* list : {&m_contacts, &m_unsaved})
        for (size_t i = 0; i < list->GetCount(); ++i)
            if (list->Item(i) == person)
                return true;
    return false;
}

bool CPhone::IsSavedContact(const CPerson* person) const
{
    for (size_t i = 0; i < m_contacts.GetCount(); ++i)
        if (m_contacts.Item(i) == person)
            return true;
    return false;
}

void CPhone::BindContactAccount(CPerson* person)
{
    static_cast<CContact*>(person)->Subscribe(FindAccount(person->GetAccount(), false));
}

bool CPhone::IsBlocked(const CPerson* person)
{
    // Only the main phone number is looked up, although FindContact also matches the home, work,
    // cell and fax numbers. SetBlocked stores its rule under the same number.
    return person && m_privacy.IsBlocked(person->GetPhone());
}

void CPhone::SetBlocked(const CPerson* person, bool blocked)
{
    if (person)
        m_privacy.SetRule(person->GetPhone(), blocked, blocked);
}

wxString CPhone::GetRandomAvatar() const
{
    if (m_avatars.empty())
        return wxString();
    // The bounds are the first and last index: 3 avatars give 0 and 2. An empty list would give -1
    // as the upper bound, hence the test above.
    return m_avatars[static_cast<size_t>(RandomRange(0, static_cast<int>(m_avatars.size()) - 1))];
}

// Calls.

CCall* CPhone::GetCurrentCall() const
{
    // With no current call the selected slot answers. That may be a call still dialing or ringing,
    // or null when the slot is empty, so callers must test the result.
    return m_currentCall ? m_currentCall : m_lines.Item(m_selectedLine);
}

size_t CPhone::CountLineCallsOf(const CPerson* person) const
{
    size_t count = 0;
    for (size_t i = 0; i < m_lines.GetCount(); ++i)
        if (m_lines.Item(i) && m_lines.Item(i)->GetContact() == person)
            ++count;
    return count;
}

size_t CPhone::SelectLine(size_t index)
{
    // Missing lines are added as empty slots: with 1 line and index 3, three nulls are added to
    // make 4.
    while (m_lines.GetCount() <= index)
        m_lines.Add(nullptr);
    m_selectedLine = index;
    return index;
}

CCall* CPhone::AddLineCall(CCall* call)
{
    // The selected line is used if it is free, then the first free line, then a new one at the
    // end. Removing and inserting at the same index replaces the null without shifting the other
    // lines.
    if (m_selectedLine < m_lines.GetCount() && !m_lines.Item(m_selectedLine)) {
        m_lines.RemoveAt(m_selectedLine);
        m_lines.Insert(m_selectedLine, call);
        return call;
    }
    for (size_t i = 0; i < m_lines.GetCount(); ++i)
        if (!m_lines.Item(i)) {
            m_lines.RemoveAt(i);
            m_lines.Insert(i, call);
            return call;
        }
    m_lines.Add(call);
    return call;
}

size_t CPhone::GetActiveCount() const
{
    // Line slots are not counted, so a call that has just been created or is ringing in, and sits
    // in a slot alone, does not add to the result.
    return (m_currentCall ? 1 : 0) + m_faxCalls.GetCount() + m_heldCalls.GetCount() + m_waitingCalls.GetCount() +
           m_conferenceCalls.GetCount();
}

bool CPhone::IsActiveCall(const CCall* call) const
{
    return call && !IsWaitingCall(call) && !IsHeldCall(call) && call->IsEstablished();
}

bool CPhone::HasCall(const CCall* call) const
{
    // Must come before the search: m_lines holds nulls for its free slots, so a null call would be
    // found there.
    if (!call)
        return false;
    if (m_currentCall == call)
        return true;
    for (const CCallList* list : {&m_lines, &m_faxCalls, &m_heldCalls, &m_waitingCalls, &m_conferenceCalls})
        if (list->Contains(call))
            return true;
    return false;
}

CCall* CPhone::FindCallBySerial(uint64_t serial) const
{
    if (m_currentCall && m_currentCall->GetSerial() == serial)
        return m_currentCall;
    for (const CCallList* list : {&m_lines, &m_faxCalls, &m_heldCalls, &m_waitingCalls, &m_conferenceCalls})
        for (size_t i = 0; i < list->GetCount(); ++i)
            if (list->Item(i) && list->Item(i)->GetSerial() == serial)
                return list->Item(i);
    return nullptr;
}

void CPhone::RemoveCall(CCall* call)
{
    if (!call)
        return;
    size_t slot = m_lines.IndexOf(call);
    if (slot < m_lines.GetCount()) {
        // A null takes the call's place so that later lines keep their numbers and m_selectedLine
        // still means the same line.
        m_lines.RemoveAt(slot);
        m_lines.Insert(slot, nullptr);
    }
    // Must run before the call leaves m_waitingCalls below, as afterwards it would no longer count
    // as waiting and would not be rejected.
    if (IsWaitingCall(call))
        call->Reject();
    call->Terminate();
    if (m_currentCall == call) {
        m_currentCall = nullptr;
        m_options.audio.SetCurrentCall(nullptr);
    }
    // The lists let go of the call without deleting it, so the object is still there for the
    // caller when this returns.
    m_faxCalls.Remove(call);
    m_heldCalls.Remove(call);
    m_waitingCalls.Remove(call);
    m_conferenceCalls.Remove(call);
}

CCall* CPhone::CreateCall(CPerson* person, const wxString& number, const wxString& faxFile)
{
    wxString accountName;
    // A person's own account is used only if it is set and their phone is not in e-mail form.
    // Otherwise the dialed number picks the account, as it does when there is no person.
    if (!person || IsValidEmail(person->GetPhone()) || person->GetAccount().empty())
        accountName = DefaultAccountName(number);
    else
        accountName = person->GetAccount();
    LogFormat(kLogDetail, "Try to dial '%s' via '%s'", ToUtf8(number).c_str(), ToUtf8(accountName).c_str());
    CAccount* account = FindAccount(accountName, true);
    CCall* call = account ? new CCall(account, person, number, faxFile) : nullptr;
    // A call left without an account after construction counts as failed too. It is deleted here,
    // before any slot refers to it.
    if (!call || !call->GetAccount()) {
        LogFormat(kLogDetail, "Call create failed, number '%s', account '%s'", ToUtf8(number).c_str(),
                  account ? ToUtf8(account->GetName()).c_str() : "");
        delete call;
        return nullptr;
    }
    return AddLineCall(call);
}

void CPhone::OnTick()
{
    if (m_currentCall)
        m_currentCall->Tick();
    // Waiting calls and calls in a slot alone get no tick. These lists are walked without a null
    // test, unlike m_lines, whose free slots are null.
    for (const CCallList* list : {&m_faxCalls, &m_heldCalls, &m_conferenceCalls})
        for (size_t i = 0; i < list->GetCount(); ++i)
            list->Item(i)->Tick();
}

void CPhone::PlayNewMessageSound()
{
    if (!m_newMessageSound || !m_options.chat.playSound)
        return;
    // Stopped first, so a message arriving during the sound starts it again from the beginning.
    m_newMessageSound->Stop();
    m_newMessageSound->Play(kRingingTable);
}

wxString CPhone::StripDialChars(const wxString& number)
{
    if (number.empty())
        return number;
    char user[256];
    char host[256];
    // The split serves as a test: a number it cannot take apart is returned unchanged, and the two
    // buffers are not used further.
    if (SplitSipUri(ToUtf8(number).c_str(), user, sizeof user, host, sizeof host) == 0)
        return number;
    wxString strip = m_options.general.dialStripChars;
    // For an address in e-mail form, the strip set is cut at its first dot, so the dots in the
    // address survive. A set of "-.()" shrinks to "-".
    if (IsValidEmail(number))
        strip = strip.BeforeFirst('.');
    if (strip.empty())
        return number;
    // Copies the characters outside the strip set: with "-()" the number "(12)34-5" becomes
    // "12345".
    wxString result;
    for (wxUniChar c : number)
        if (strip.Find(c) == wxNOT_FOUND)
            result += c;
    if (result != number)
        LogFormat(kLogDetail, "Stripped dial chars: '%s' -> '%s'", ToUtf8(number).c_str(), ToUtf8(result).c_str());
    return result;
}

void CPhone::OnAudioLevel(double inputDb, double outputDb)
{
    m_inputLevel.Add(inputDb);
    m_outputLevel.Add(outputDb);
}

void CPhone::OnIncomingCall(ICallControl* control, const char* party, const char* user, const char* uri,
                            const char* calledUser, int value)
{
    wxString number = FromUtf8(user ? user : "");
    if (number.empty())
        number = "<anonymous>";
    CPerson* contact = FindContactByNumber(number, false);
    auto* call = new CCall(nullptr, contact, control, number, FromUtf8(party ? party : ""),
                           FromUtf8(uri ? uri : ""), FromUtf8(calledUser ? calledUser : ""));
    // The call takes its line before the window hears of it, so the window can already find it in
    // the model. With no window it simply stays in its slot.
    AddLineCall(call);
    if (m_window)
        m_window->ShowIncomingCall(call, value);
}

// The web services' view.

void CPhone::SetServiceAccountPassword(const wxString& password)
{
    m_options.specialAccount.password = password;
}

void CPhone::ApplyServiceAccount(bool force)
{
    m_options.specialAccount.Apply(force);
}

IUserHandler* CPhone::MakeUserHandler(CAccount& account)
{
    // The service account gets a handler class of its own. Either way the caller receives a newly
    // created object.
    if (account.IsServiceAccount())
        return new CLoginNotify(account);
    return new CUser(account);
}

void CPhone::RegisterServiceAccountAgain()
{
    m_options.specialAccount.Register();
}
