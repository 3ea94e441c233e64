// A person in the user's contact list.
#include "foundation/contact.h"

#include <sys/stat.h>
#include <unistd.h>

#include "bindings/peer.h"
#include "foundation/account.h"
#include "foundation/contact_host.h"
#include "foundation/debug_log.h"
#include "foundation/localisation.h"
#include "foundation/utf8.h"

CContact::CContact()
{
    avatar = GetContactHost().GetRandomAvatar();
}

CContact::~CContact()
{
    if (IChatWindow* chat = std::exchange(m_chat, nullptr)) {
        chat->DetachContact();
        chat->Close();
    }
    if (IChatHistoryWindow* history = std::exchange(m_history, nullptr)) {
        history->ClearContact();
        history->Close();
    }
    m_request.Reset();
    // The watch goes before its handler, so no control ever points at a deleted handler.
    m_watch.Reset();
    m_peer.reset();
}

void CContact::Exchange(CPropertyBag& bag, bool save)
{
    CPerson::Exchange(bag, save);
    windowChat.ExchangeChild(bag, wxS("window_chat"), save);
    windowHistory.ExchangeChild(bag, wxS("window_history"), save);
}

void CContact::Subscribe(CAccount* account)
{
    m_watch.Reset();
    m_peer.reset();
    IUserControl* user = account ? account->GetUserControl() : nullptr;
    if (!user || phone.Get().empty())
        return;
    m_peer = std::make_unique<CPeer>(*this);
    user->AddContact(ToUtf8(phone).c_str(), m_peer.get(), m_watch.Receive());
}

void CContact::ResetPresence()
{
    if (m_request)
        m_request->Reject(1, nullptr);
    SetPresence(kStateOffline);
    if (m_chat)
        m_chat->UpdatePresence(*this);
    m_request.Reset();
    m_watch.Reset();
    m_peer.reset();
}

void CContact::AnswerSubscription(ContactState own)
{
    IContactHost& host = GetContactHost();
    if (m_request)
        m_request->Accept(own >= kStateOnline ? 1 : 0, ToUtf8(host.GetPresenceStateText(own)).c_str());
    if (m_chat)
        if (const CPerson* self = host.GetOwnRecord())
            m_chat->UpdatePresence(*self);
}

void CContact::SetSubscription(ISubsControl* request)
{
    if (request != m_request.Get())
        m_request.Reset(request);
    if (m_watch && GetState() == kStateOffline)
        m_watch->Refresh();
}

void CContact::EndPresenceWatch()
{
    m_request.Reset();
    m_watch.Reset();
    std::unique_ptr<CPeer> ended = std::move(m_peer);
}

bool CContact::ClearChatHistory(bool confirm, wxWindow* parent)
{
    IContactHost& host = GetContactHost();
    std::string path = ToUtf8(GetHistoryFile());
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    if (confirm && host.MessageBoxByKeys(parent, "history_msg_clear", "warning", kMessageBoxYesNo) != wxID_YES)
        return false;
    if (::unlink(path.c_str()) == 0)
        return true;
    wxString text = GetText("error_clear_history");
    if (confirm)
        host.SkinMessageBox(text, GetText("error"), kMessageBoxOk, parent);
    else
        Log(text, kLogAlways);
    return false;
}
