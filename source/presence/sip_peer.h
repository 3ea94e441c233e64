// A watched peer: another user of an account's domain whose calls the phone
// follows through the dialog event package (RFC 4235), reported to the GUI
// as dialogs that appear, change state and end.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "sip_usage/handles.h"
#include "sip_usage/name_addr.h"

class ApplEventQueue;

// No lock of its own: the SIP manager creates, reads, changes and deletes
// it under its peers mutex (OnDialogInfo runs on the SIP thread).
class SipPeer {
public:
    // Dialog states as the dialog-info body names them; terminated is never stored.
    enum DialogState { Trying = 0, Proceeding = 1, Early = 2, Confirmed = 3, Terminated = 4, NoState = 255 };

    // One dialog of the watched user.
    struct DialogEntry {
        uint64_t m_dwId = 0;      // engine handle of the dialog
        std::string m_DialogId;   // the id attribute of its dialog element
        int m_nState = NoState;
        int m_nPrevState = NoState;
    };

    // `name` is kept as the Call-ID until the manager stores the one of the
    // peer's SUBSCRIBE; `queue` may be null (the table still changes).
    SipPeer(uint64_t id, uint64_t userId, const std::string& name, const std::string& user,
            const sipusage::NameAddr& target, ApplEventQueue* queue);
    SipPeer(const SipPeer&) = delete;
    SipPeer& operator=(const SipPeer&) = delete;

    // Applies one dialog-info document: new dialogs (EVENT_PEER_DIALOG_CREATED),
    // state changes (EVENT_PEER_DIALOG_STATE_CHANGED) and ended dialogs
    // (EVENT_PEER_DIALOG_TERMINATED), in document order. The whole body is
    // read before anything changes: one that is not well-formed XML throws
    // ParseException and leaves the table as it was. A "full" document is
    // applied like a partial one.
    void OnDialogInfo(const std::string& body);
    bool HasDialogs() const { return !m_Dialogs.empty(); }
    size_t DialogCount() const { return m_Dialogs.size(); }
    const DialogEntry* FindDialog(const std::string& dialogId) const;

    uint64_t GetId() const { return m_dwId; }
    uint64_t GetUserId() const { return m_dwUserId; }
    const std::string& GetCallId() const { return m_CallId; }
    void SetCallId(const std::string& callId) { m_CallId = callId; }
    const std::string& GetUser() const { return m_User; }
    const sipusage::NameAddr& GetTarget() const { return m_Target; }
    const sipusage::ClientSubscriptionHandle& GetSubscription() const { return m_pSubscription; }
    void SetSubscription(const sipusage::ClientSubscriptionHandle& subscription) { m_pSubscription = subscription; }

    // The state code of a state text (exact bytes), or NoState.
    static int StateFromText(const std::string& text);

private:
    void Post(uint32_t type, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4);

    uint64_t m_dwId;
    uint64_t m_dwUserId;
    std::string m_CallId;
    std::string m_User;
    sipusage::NameAddr m_Target;
    std::map<std::string, std::unique_ptr<DialogEntry>> m_Dialogs;
    sipusage::ClientSubscriptionHandle m_pSubscription;
    ApplEventQueue* m_pApplQueue;
};
