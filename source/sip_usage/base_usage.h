// What every usage has: an identity, its profile and dialog set, a place in
// the manager's tables, and the rule that its work runs on the SIP thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace sipusage {

class AppDialogSet;
class UsageManager;
class UserProfile;
class SipMessage;
class ServerTransaction;

// Public operations of usages may be called on any thread: they post their
// work to the SIP thread (or run it at once there). Everything else runs on
// the SIP thread. The id, profile and dialog set never change; the
// terminated flag is atomic.
class BaseUsage : public std::enable_shared_from_this<BaseUsage> {
public:
    BaseUsage(const BaseUsage&) = delete;
    BaseUsage& operator=(const BaseUsage&) = delete;
    virtual ~BaseUsage() = default;

    uint64_t getId() const { return m_id; }
    bool isTerminated() const { return m_terminated.load(); }
    const std::shared_ptr<UserProfile>& getUserProfile() const { return m_profile; }
    const std::shared_ptr<AppDialogSet>& getAppDialogSet() const { return m_appDialogSet; }
    UsageManager& getManager() const { return m_manager; }

protected:
    BaseUsage(UsageManager& manager, std::shared_ptr<UserProfile> profile, std::shared_ptr<AppDialogSet> dialogSet);

    // Runs `operation` on the SIP thread while this usage lives.
    template <class Self>
    void runOnSipThread(std::function<void(Self&)> operation)
    {
        std::shared_ptr<Self> self = std::static_pointer_cast<Self>(shared_from_this());
        postToSipThread([self, operation] {
            if (!self->isTerminated())
                operation(*self);
        });
    }
    void postToSipThread(std::function<void()> job);

    // SIP thread: the usage has ended. Releases what it holds of libre, leaves
    // the manager's tables; handles become invalid.
    void terminate();
    // The parts of terminate that belong to the kind of usage (timers,
    // transactions). Called once.
    virtual void releaseResources() {}

private:
    friend class UsageManager;
    friend class AppDialogSet;
    // SIP thread: a request inside a dialog of this usage. Default: 481.
    virtual void dispatchInDialog(std::unique_ptr<ServerTransaction> transaction);
    // SIP thread: an ACK inside a dialog of this usage; true when taken.
    virtual bool dispatchAck(const SipMessage& ack)
    {
        (void)ack;
        return false;
    }
    // SIP thread: whether this usage serves `request`, which arrived inside
    // one of its dialogs (a dialog may hold a session and subscriptions).
    virtual bool takesRequest(const SipMessage& request) const
    {
        (void)request;
        return false;
    }
    // SIP thread: a 2xx to one of our INVITEs that no transaction holds any more.
    virtual void dispatchStray2xx(const SipMessage& response) { (void)response; }
    // SIP thread: the request a make operation built was handed to send.
    virtual void sendInitialRequest(const SipMessage& request) { (void)request; }
    // SIP thread: AppDialogSet::end reached this usage.
    virtual void dialogSetEnded() { terminate(); }
    // SIP thread: the manager shuts down; ends the usage as gracefully as it can.
    virtual void shutdownUsage() { terminate(); }

    UsageManager& m_manager;
    const uint64_t m_id;
    const std::shared_ptr<UserProfile> m_profile;
    const std::shared_ptr<AppDialogSet> m_appDialogSet;
    std::atomic<bool> m_terminated{false};
};

}  // namespace sipusage
