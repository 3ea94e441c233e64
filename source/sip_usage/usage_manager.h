// The dialog usage manager: owns the SIP thread and libre's SIP stack with
// its transports, makes and sends requests for usages, routes what arrives
// to the usage or handler it belongs to, and answers what nobody claims.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sip_usage/dialog_id.h"
#include "sip_usage/handles.h"
#include "sip_usage/message_body.h"
#include "sip_usage/name_addr.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/sip_thread.h"
#include "sip_usage/sip_timer.h"
#include "sip_usage/transport_type.h"
#include "sip_usage/udp_transport.h"

struct sip;
struct sip_msg;
struct sip_lsnr;
struct dnsc;

namespace sipusage {

class AppDialogSet;
class AppDialogSetFactory;
class BaseUsage;
class ClientPagerMessageHandler;
class ClientPublicationHandler;
class ClientRegistrationHandler;
class ClientSubscriptionHandler;
class ServerPagerMessageHandler;
class ServerSubscriptionHandler;
class InviteSessionHandler;
class ConnectionTerminatedHandler;
class MasterProfile;
class OutOfDialogHandler;
class Profile;
class ServerTransaction;
class ShutdownHandler;
class TlsSecurity;
class UserProfile;

// Construction, start, addTransport and destruction run on the owner's thread
// (never the SIP thread). Handlers are set before the traffic they serve;
// m_handlersMutex guards them. make* and send run on any thread
// (m_draftsMutex guards the drafts). Everything else of libre and the usages
// is SIP-thread only: m_usages, m_dialogs, the listeners and the stack.
class UsageManager {
public:
    struct Options {
        // IPv4 address the transports bind to. Empty: every IPv4 address of
        // the machine, looked at again while the stack runs (a laptop that
        // changes networks keeps its phone); Via and Contact then name the
        // address towards each destination.
        std::string localAddress;
        // Where the addresses of the machine come from when localAddress is
        // empty; none: the interfaces that are up. Tests give their own.
        std::function<std::vector<std::string>()> addressSource;
        // DNS servers as "address:port"; empty: those of /etc/resolv.conf.
        std::vector<std::string> dnsServers;
        // Common name of the self-signed certificate shown to TLS clients.
        std::string tlsCommonName = "localhost";
        // DSCP of the transports' sockets (IP type of service = DSCP << 2);
        // -1 leaves the system's default. Connections made later for TCP and
        // TLS keep the default: libre does not show their sockets.
        int signalDscp = -1;
    };

    explicit UsageManager(std::shared_ptr<MasterProfile> masterProfile);
    UsageManager(std::shared_ptr<MasterProfile> masterProfile, Options options);
    UsageManager(const UsageManager&) = delete;
    UsageManager& operator=(const UsageManager&) = delete;
    // Forces a shut-down when none happened and joins the SIP thread.
    ~UsageManager();

    // Starts the SIP thread with the DNS client and the SIP stack. False when
    // they cannot be made.
    bool start();
    // Opens a transport on `port` (0: any free port) of the local address, or
    // of every local address (all on one port); returns the port bound, 0
    // when it could not be opened (on the first address, or, for a port
    // given, on any of them).
    uint16_t addTransport(TransportType type, uint16_t port);
    uint16_t getTransportPort(TransportType type) const;
    // The STUN tests of the UDP transport; null until the UDP transport is open.
    UdpTransport* getUdpTransport() const { return m_udp.get(); }
    // The address Contacts are made with before the transport of a request is
    // known (the default route's); the send step puts the real one in.
    const std::string& getLocalAddress() const { return m_localAddress; }
    // SIP thread: the addresses a transport is bound to, and the one of them
    // the system would use towards `destination` (the first when none is).
    std::vector<std::string> getBoundAddresses(TransportType type) const;
    std::string localAddressTowards(const std::string& destination, TransportType type) const;
    bool isLocalAddress(const std::string& address) const;
    // SIP thread: the address of ours that a request which arrived is
    // answered from, for the Contact of the dialog it makes: the one it came
    // to, else the one towards its source.
    std::string localAddressFor(const SipMessage& request) const;
    std::shared_ptr<MasterProfile> getMasterProfile() const { return m_masterProfile; }
    // Adds PEM root certificates that TLS servers are checked against (any
    // thread); returns how many were added.
    int addRootCertificates(const char* pem, size_t size);

    void setClientRegistrationHandler(ClientRegistrationHandler* handler);
    void setInviteSessionHandler(InviteSessionHandler* handler);
    // Per event package ("presence", "refer", "message-summary", ...). A
    // server-subscription handler also puts its event into the master
    // profile's Allow-Events.
    void addClientSubscriptionHandler(const std::string& event, ClientSubscriptionHandler* handler);
    void addServerSubscriptionHandler(const std::string& event, ServerSubscriptionHandler* handler);
    void addClientPublicationHandler(const std::string& event, ClientPublicationHandler* handler);
    void setClientPagerMessageHandler(ClientPagerMessageHandler* handler);
    void setServerPagerMessageHandler(ServerPagerMessageHandler* handler);
    // For requests of `method` ("OPTIONS", "NOTIFY", "MESSAGE", ...) outside
    // any dialog and for answers to our own out-of-dialog requests.
    void addOutOfDialogHandler(const std::string& method, OutOfDialogHandler* handler);
    void registerForConnectionTermination(ConnectionTerminatedHandler* handler);
    void setAppDialogSetFactory(std::shared_ptr<AppDialogSetFactory> factory);

    // A REGISTER for `target` (the address of record) asking for
    // `registrationTime` seconds; the application may change it before send.
    std::shared_ptr<SipMessage> makeRegistration(const NameAddr& target, std::shared_ptr<UserProfile> profile,
                                                 uint32_t registrationTime,
                                                 std::shared_ptr<AppDialogSet> dialogSet = nullptr);
    // An INVITE to `target` carrying `offer` (none: the offer is asked for in
    // the 2xx); the application may change it before send.
    std::shared_ptr<SipMessage> makeInviteSession(const NameAddr& target, std::shared_ptr<UserProfile> profile,
                                                  const MessageBody& offer,
                                                  std::shared_ptr<AppDialogSet> dialogSet = nullptr);
    // The INVITE that carries out a REFER received in a session: the target
    // is its Refer-To (with the headers that URI carries, such as Replaces),
    // and the progress goes to the referrer through `subscription`.
    std::shared_ptr<SipMessage> makeInviteSessionFromRefer(const SipMessage& refer,
                                                           ServerSubscriptionHandle subscription,
                                                           const MessageBody& offer,
                                                           std::shared_ptr<UserProfile> profile,
                                                           std::shared_ptr<AppDialogSet> dialogSet = nullptr);
    // A SUBSCRIBE to `target` for `event` asking for `subscriptionTime` seconds.
    std::shared_ptr<SipMessage> makeSubscription(const NameAddr& target, std::shared_ptr<UserProfile> profile,
                                                 const std::string& event, uint32_t subscriptionTime,
                                                 std::shared_ptr<AppDialogSet> dialogSet = nullptr);
    // A PUBLISH of `body` for `event` to `target` for `expires` seconds.
    std::shared_ptr<SipMessage> makePublication(const NameAddr& target, std::shared_ptr<UserProfile> profile,
                                                const MessageBody& body, const std::string& event,
                                                uint32_t expires, std::shared_ptr<AppDialogSet> dialogSet = nullptr);
    // A pager for MESSAGEs to `target`, ready at once (page queues them).
    ClientPagerMessageHandle makePagerMessage(const NameAddr& target, std::shared_ptr<UserProfile> profile,
                                              std::shared_ptr<AppDialogSet> dialogSet = nullptr);
    std::shared_ptr<SipMessage> makeOutOfDialogRequest(const NameAddr& target, std::shared_ptr<UserProfile> profile,
                                                       const std::string& method,
                                                       std::shared_ptr<AppDialogSet> dialogSet = nullptr);
    // SIP thread (a handler's call): the invite session of the dialog a
    // Replaces header value names (RFC 3891: Call-ID, to-tag = our tag,
    // from-tag = the peer's); an invalid handle when there is none.
    InviteSessionHandle findInviteSession(const std::string& replaces) const;

    // Sends a request made by one of the make operations (once).
    void send(std::shared_ptr<SipMessage> request);

    // Ends every usage as gracefully as it can (BYE, CANCEL, final NOTIFY)
    // and calls `handler` once none is left. forceShutdown drops them at once.
    void shutdown(ShutdownHandler* handler);
    void forceShutdown(ShutdownHandler* handler);

    // Any thread: runs `job` at once on the SIP thread, else posts it there.
    void runOnSipThread(std::function<void()> job);
    // Runs `job` on the SIP thread and waits. False when the thread is not
    // running. Never called while holding a lock a SIP-thread handler takes.
    bool runSync(const std::function<void()>& job);
    bool isSipThread() const { return m_thread.IsSipThread(); }

    // Hands `size` bytes to the request and response handling as if they had
    // arrived over UDP from `sourceAddress`:`sourcePort`, and waits until
    // they are handled (tests and the fuzz target use it).
    void injectDatagram(const uint8_t* data, size_t size, const std::string& sourceAddress, uint16_t sourcePort);

    // For the usages of this layer (SIP thread only).
    struct ::sip* Sip() const { return m_sip; }
    TlsSecurity* Security() const;
    // Puts the real local address (or the profile's override) into a Contact
    // the layer made, once the transport a request leaves on is known.
    void CompleteContact(SipMessage& request, const TransportTuple& local, const Profile* profile) const;
    // A Contact for requests of `profile` that leave on `transport`, naming
    // `localAddress` (SIP thread; an address of ours, such as the one a
    // request arrived on) or, when that is empty, getLocalAddress().
    NameAddr MakeContact(const UserProfile& profile, TransportType transport,
                         const std::string& localAddress = {}) const;
    // The standard answer to OPTIONS (Allow, Accept, Allow-Events, Supported).
    SipMessage MakeOptionsAnswer() const;
    void forgetUsage(BaseUsage& usage);
    void endDialogSet(AppDialogSet* dialogSet);
    void addDialogUsage(const DialogId& id, const std::shared_ptr<BaseUsage>& usage);
    void notifyConnectionTerminated(const TransportTuple& flow);
    ClientRegistrationHandler* clientRegistrationHandler() const;
    InviteSessionHandler* inviteSessionHandler() const;
    ClientSubscriptionHandler* clientSubscriptionHandler(const std::string& event) const;
    ServerSubscriptionHandler* serverSubscriptionHandler(const std::string& event) const;
    ClientPublicationHandler* clientPublicationHandler(const std::string& event) const;
    ClientPagerMessageHandler* clientPagerMessageHandler() const;
    ServerPagerMessageHandler* serverPagerMessageHandler() const;
    void registerUsage(const std::shared_ptr<BaseUsage>& usage) { RegisterUsage(usage); }
    // Our SUBSCRIBE of `callId` and From tag, for a NOTIFY that comes before its dialog.
    void addPendingSubscription(const std::string& callId, const std::string& fromTag,
                                const std::shared_ptr<BaseUsage>& usage);
    // Our INVITE of `callId` and From tag, for 2xx that arrive after its transaction.
    void addClientInvite(const std::string& callId, const std::string& fromTag,
                         const std::shared_ptr<BaseUsage>& usage);
    OutOfDialogHandler* outOfDialogHandler(const std::string& method) const;

private:
    bool Setup();
    void Teardown();
    void RegisterUsage(const std::shared_ptr<BaseUsage>& usage);
    std::shared_ptr<SipMessage> MakeRequest(const std::string& method, const SipUri& requestUri, const NameAddr& to,
                                            const UserProfile& profile, TransportType transport) const;
    void KeepDraft(const std::shared_ptr<SipMessage>& draft, const std::shared_ptr<BaseUsage>& usage);
    std::shared_ptr<AppDialogSet> PrepareDialogSet(std::shared_ptr<AppDialogSet> dialogSet,
                                                   const std::shared_ptr<UserProfile>& profile);
    TransportType GuessTransport(const SipUri& target, const UserProfile& profile) const;
    // Calls `apply` with each of libre's sockets of the kind on `port` and one
    // of our addresses (libre keeps them to itself).
    void ForEachSocketOn(uint16_t port, bool datagram, const std::function<void(int)>& apply) const;
    void ApplyDscp(uint16_t port, bool datagram) const;
    // libre listens with a queue of 5: a burst of connections would find it full.
    void WidenListenQueues(uint16_t port) const;
    // After libre's transport of `type` on `address`:`port` opened: what libre
    // leaves short on it (receive size, listen queue, DSCP).
    void TuneTransport(TransportType type, const std::string& address, uint16_t port);
    // The IPv4 addresses of the machine: the default route's first, loopback last.
    std::vector<std::string> LocalAddresses() const;
    // libre's transport of `type` on `address`:`port` (0: any); the port bound, or 0.
    uint16_t AddTransportOn(TransportType type, const std::string& address, uint16_t port);
    // Adds the transports of addresses that came up since the last look.
    void WatchAddresses();

    // SIP thread: sends a request from libre's UDP transport on `address` to
    // itself; its arrival shows that socket (libre does not otherwise).
    void SendSocketProbe(const std::string& address, uint16_t port);
    // Whether `msg` is such a request; its socket then reads datagrams of any
    // size SIP allows, the default route's gets the STUN hook, and it is consumed.
    bool TakeSocketProbe(const struct sip_msg* msg);
    // A probe came back or was never sent: one less to wait for.
    void ProbeDone();
    bool HandleRequest(const struct sip_msg* msg);
    bool HandleResponse(const struct sip_msg* msg);
    int ValidateRequest(const SipMessage& request, SipMessage& refusal) const;
    void DispatchRequest(std::unique_ptr<ServerTransaction> transaction);
    void DispatchOutOfDialog(std::unique_ptr<ServerTransaction> transaction, OutOfDialogHandler* handler);
    void DispatchInvite(std::unique_ptr<ServerTransaction> transaction);
    void DispatchSubscribe(std::unique_ptr<ServerTransaction> transaction);
    void DispatchMessage(std::unique_ptr<ServerTransaction> transaction);
    std::shared_ptr<BaseUsage> FindUsageFor(const DialogId& id, const SipMessage& request) const;
    // The live INVITE session of dialog `id`, if any (a new SUBSCRIBE inside a call goes to it).
    std::shared_ptr<BaseUsage> FindInviteSession(const DialogId& id) const;
    std::shared_ptr<BaseUsage> FindDialogUsage(const DialogId& id) const;
    std::shared_ptr<AppDialogSet> MakeServerDialogSet(const SipMessage& request);
    // The usage a request outside our dialogs starts: in a dialog set of its own, with the profile
    // the application picks for the request (the master profile when it picks none), registered.
    template <class Usage>
    std::shared_ptr<Usage> CreateServerUsage(std::unique_ptr<ServerTransaction> transaction);
    void CheckShutdownDone();
    static bool OnRequest(const struct sip_msg* msg, void* arg);
    static bool OnResponse(const struct sip_msg* msg, void* arg);

    std::shared_ptr<MasterProfile> m_masterProfile;
    const Options m_options;
    std::string m_localAddress;
    SipThread m_thread;

    struct ::sip* m_sip = nullptr;
    struct ::dnsc* m_dnsc = nullptr;
    struct ::sip_lsnr* m_requestListener = nullptr;
    struct ::sip_lsnr* m_responseListener = nullptr;
    // Made once, on whichever thread first needs it; m_securityMutex guards the pointer.
    TlsSecurity* EnsureSecurity();
    mutable std::mutex m_securityMutex;
    std::unique_ptr<TlsSecurity> m_security;
    std::atomic<uint16_t> m_ports[3] = {0, 0, 0};
    // Made with the UDP transport, kept until this object goes (callers on
    // other threads hold its address); its hook leaves with the stack.
    std::unique_ptr<UdpTransport> m_udp;
    std::map<std::string, std::string> m_probes;  // SIP thread: Call-ID of a probe -> the address it went to
    // Probes sent and not yet back; m_probesMutex guards it, and a caller
    // opening the UDP transport waits on m_probesAnswered for it to reach 0.
    int m_probesPending = 0;
    std::mutex m_probesMutex;
    std::condition_variable m_probesAnswered;
    std::vector<std::string> m_boundAddresses[3];  // SIP thread; the first is the default route's
    SipTimer m_addressTimer;

    mutable std::mutex m_handlersMutex;
    ClientRegistrationHandler* m_registrationHandler = nullptr;
    InviteSessionHandler* m_inviteHandler = nullptr;
    std::map<std::string, ClientSubscriptionHandler*> m_clientSubscriptionHandlers;  // key: event in lower case
    std::map<std::string, ServerSubscriptionHandler*> m_serverSubscriptionHandlers;
    std::map<std::string, ClientPublicationHandler*> m_publicationHandlers;
    ClientPagerMessageHandler* m_clientPagerHandler = nullptr;
    ServerPagerMessageHandler* m_serverPagerHandler = nullptr;
    std::map<std::string, OutOfDialogHandler*> m_outOfDialogHandlers;  // key: method in upper case
    std::vector<ConnectionTerminatedHandler*> m_connectionHandlers;
    std::shared_ptr<AppDialogSetFactory> m_dialogSetFactory;

    std::mutex m_draftsMutex;
    std::map<const SipMessage*, std::shared_ptr<BaseUsage>> m_drafts;

    std::map<uint64_t, std::shared_ptr<BaseUsage>> m_usages;
    std::map<DialogId, std::vector<std::weak_ptr<BaseUsage>>> m_dialogs;
    std::map<std::pair<std::string, std::string>, std::weak_ptr<BaseUsage>> m_clientInvites;
    std::map<std::pair<std::string, std::string>, std::weak_ptr<BaseUsage>> m_pendingSubscriptions;

    ShutdownHandler* m_shutdownHandler = nullptr;
    bool m_shuttingDown = false;
    SipTimer m_shutdownTimer;
    std::atomic<bool> m_stopped{false};
};

}  // namespace sipusage
