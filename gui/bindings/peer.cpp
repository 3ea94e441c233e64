// The presence handler of one watched contact.
#include "bindings/peer.h"

#include <cstring>

#include "foundation/contact.h"
#include "foundation/contact_host.h"
#include "foundation/debug_log.h"
#include "foundation/utf8.h"

namespace {

// The only body type a chat window shows.
constexpr const char* kPlainText = "text/plain";

// A body of `length` bytes at most, ending at its terminating zero when that comes first.
wxString BodyText(const char* body, int length)
{
    if (!body || length <= 0)
        return wxString();
    return FromUtf8(std::string_view(body, ::strnlen(body, static_cast<size_t>(length))));
}

bool IsPlainText(const char* contentType)
{
    if (!contentType)
        return false;
    std::string type(contentType);
    for (char& c : type)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return type == kPlainText;
}

}  // namespace

void CPeer::OnSubscriptionEnded(int /*code*/, const char* /*text*/)
{
    OnPresence(0, nullptr);
    CContact& contact = m_contact;
    contact.EndPresenceWatch();  // deletes this handler
}

void CPeer::OnPresence(int status, const char* note)
{
    IContactHost& host = GetContactHost();
    ContactState presence = host.GetPeerPresence(status != 0, FromUtf8(note));
    if (presence == m_contact.GetState())
        return;
    Log(wxString::Format(status != 0 ? "Contact '%s' went online" : "Contact '%s' went offline",
                         m_contact.GetPhone()),
        kLogDetail);
    m_contact.SetPresence(presence);
    host.RefreshContacts();
    if (IChatWindow* chat = m_contact.GetChatDialog())
        chat->UpdatePresence(m_contact);
}

void CPeer::OnComposing(const char* /*fromAddress*/, const char* /*fromName*/, int state)
{
    if (IChatWindow* chat = m_contact.GetChatDialog())
        chat->OnTyping(m_contact, state != 0);
}

void CPeer::OnMessage(const char* fromAddress, const char* fromName, const char* contentType, int length,
                      const char* body)
{
    IContactHost& host = GetContactHost();
    if (!IsPlainText(contentType) || host.IsBlocked(m_contact.GetPhone()))
        return;
    host.PlayNewMessageSound();
    host.OpenChat(m_contact, 0);
    if (IChatWindow* chat = m_contact.GetChatDialog())
        chat->OnIncomingMessage(m_contact, FromUtf8(fromName), FromUtf8(fromAddress), BodyText(body, length), length);
}

void CPeer::OnMessageSent(int length, const char* text)
{
    if (IChatWindow* chat = m_contact.GetChatDialog())
        chat->OnOutgoingMessage(m_contact, length, FromUtf8(text));
}

void CPeer::OnMessageFailed(int length, const char* text, int cause)
{
    if (IChatWindow* chat = m_contact.GetChatDialog())
        chat->ShowMessageError(m_contact, length, FromUtf8(text), cause);
}
