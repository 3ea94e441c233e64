// Recording stand-ins for what the contact model and the presence handlers ask of the main window,
// the chat windows, the message boxes and the phone model.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "foundation/chat_windows.h"
#include "foundation/contact.h"
#include "foundation/contact_host.h"
#include "foundation/utf8.h"

// Installs itself as the host for its lifetime; every call is noted in `seen`.
class RecordingContactHost : public IContactHost {
public:
    RecordingContactHost() { SetContactHost(this); }
    ~RecordingContactHost() override { SetContactHost(nullptr); }

    wxString GetRandomAvatar() override { return avatar; }
    const CPerson* GetOwnRecord() override { return own; }
    bool IsBlocked(const wxString& phone) override { return blocked.count(ToUtf8(phone)) > 0; }
    void PlayNewMessageSound() override { Note("sound"); }
    void RefreshContacts() override { Note("refresh"); }
    void OpenChat(CContact& contact, int flag) override
    {
        Note("open chat " + ToUtf8(contact.GetPhone()) + " " + std::to_string(flag));
        if (chatToOpen)
            contact.SetChatDialog(chatToOpen);
    }
    wxString GetPresenceStateText(ContactState state) override
    {
        return state >= 0 && state < 8 ? kNames[state] : "";
    }
    ContactState GetPeerPresence(bool online, const wxString& note) override
    {
        if (!online)
            return kStateOffline;
        for (long state = 0; state < 8; ++state)
            if (note == kNames[state])
                return static_cast<ContactState>(state);
        return kStateOnline;
    }
    int MessageBoxByKeys(wxWindow*, const wxString& textKey, const wxString& captionKey, int style) override
    {
        Note("ask " + ToUtf8(textKey) + " / " + ToUtf8(captionKey) + " / " + std::to_string(style));
        return answer;
    }
    int SkinMessageBox(const wxString& text, const wxString& caption, int style, wxWindow*) override
    {
        Note("box " + ToUtf8(text) + " / " + ToUtf8(caption) + " / " + std::to_string(style));
        return wxID_OK;
    }

    void Note(const std::string& line) { seen.push_back(line); }

    static constexpr const char* kNames[8] = {"Offline", "Invisible", "Online", "Away",
                                              "Busy", "On the phone", "Out to lunch", "Be right back"};

    std::vector<std::string> seen;
    std::set<std::string> blocked;
    int answer = wxID_YES;
    const CPerson* own = nullptr;
    wxString avatar;
    IChatWindow* chatToOpen = nullptr;
};

// Notes into the host's list, so the order of window and host calls shows.
class RecordingChatWindow : public IChatWindow {
public:
    explicit RecordingChatWindow(RecordingContactHost& host) : m_host(host) {}

    void UpdatePresence(const CPerson& person) override
    {
        m_host.Note("chat presence " + ToUtf8(person.GetPhone()) + " " + std::to_string(person.GetState()));
    }
    void OnTyping(CContact& contact, bool typing) override
    {
        m_host.Note("chat typing " + ToUtf8(contact.GetPhone()) + " " + (typing ? "on" : "off"));
    }
    void OnIncomingMessage(CContact& contact, const wxString& senderName, const wxString& senderAddress,
                           const wxString& text, int length) override
    {
        m_host.Note("chat in " + ToUtf8(contact.GetPhone()) + " [" + ToUtf8(senderName) + "] [" +
                    ToUtf8(senderAddress) + "] [" + ToUtf8(text) + "] " + std::to_string(length));
    }
    void OnOutgoingMessage(CContact& contact, int length, const wxString& text) override
    {
        m_host.Note("chat out " + ToUtf8(contact.GetPhone()) + " " + std::to_string(length) + " " + ToUtf8(text));
    }
    void ShowMessageError(CContact& contact, int length, const wxString& text, int cause) override
    {
        m_host.Note("chat error " + ToUtf8(contact.GetPhone()) + " " + std::to_string(length) + " " + ToUtf8(text) +
                    " " + std::to_string(cause));
    }
    void DetachContact() override { m_host.Note("chat detach"); }
    void Close() override { m_host.Note("chat close"); }

private:
    RecordingContactHost& m_host;
};

class RecordingHistoryWindow : public IChatHistoryWindow {
public:
    explicit RecordingHistoryWindow(RecordingContactHost& host) : m_host(host) {}
    void ClearContact() override { m_host.Note("history clear"); }
    void Close() override { m_host.Note("history close"); }

private:
    RecordingContactHost& m_host;
};
