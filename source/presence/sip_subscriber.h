// The record of one incoming presence subscription: a watcher asked to see
// one of the user's accounts, and the user accepts or refuses it.
#pragma once

#include <cstdint>
#include <string>

#include "sip_usage/handles.h"
#include "sip_usage/name_addr.h"

// No lock of its own: the SIP manager creates, reads and changes it on the
// SIP thread and on the GUI thread under its subscriptions mutex.
class SipSubscriber {
public:
    enum State {
        SubscriberPending = 0,   // reported to the GUI, no decision yet
        SubscriberAccepted = 1,  // the user accepted; presence NOTIFYs go out
        SubscriberEnding = 2,    // the user or the system asked to end it; the stack's end is awaited
    };

    SipSubscriber(sipusage::ServerSubscriptionHandle handle, uint64_t id, uint64_t userId,
                  const sipusage::NameAddr& from, const sipusage::NameAddr& resource)
        : m_handle(std::move(handle)), m_id(id), m_userId(userId), m_from(from), m_resource(resource)
    {
    }
    virtual ~SipSubscriber() = default;

    const sipusage::ServerSubscriptionHandle& GetHandle() const { return m_handle; }
    uint64_t GetId() const { return m_id; }
    uint64_t GetUserId() const { return m_userId; }
    const sipusage::NameAddr& GetFrom() const { return m_from; }
    const sipusage::NameAddr& GetResource() const { return m_resource; }
    int GetState() const { return m_state; }
    void SetState(int state) { m_state = state; }
    // The user part of the watcher's URI.
    const std::string& GetFromUser() const { return m_from.Uri().User(); }
    // The watcher's display name; empty when there is none.
    const std::string& GetFromDisplayName() const { return m_from.DisplayName(); }

    // The rules the owner applies. Accepting is allowed until the record
    // ends; a second acceptance only sends a new presence document.
    bool MayAccept() const { return m_state != SubscriberEnding; }
    // Ending is allowed once, from pending or accepted.
    bool MayEnd() const { return m_state == SubscriberPending || m_state == SubscriberAccepted; }
    // Only a watcher the user accepted is reported gone when the stack ends it.
    bool ReportsTermination() const { return m_state == SubscriberAccepted; }

private:
    sipusage::ServerSubscriptionHandle m_handle;
    uint64_t m_id;
    uint64_t m_userId;
    sipusage::NameAddr m_from;
    sipusage::NameAddr m_resource;
    int m_state = SubscriberPending;
};
