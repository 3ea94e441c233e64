// The SIP side of the engine: owns the SIP stack (the dialog usage manager
// on libre with its UDP, TCP and TLS transports), the presence and
// messaging handlers, the account table, and reports what happens as event
// records on its own queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/appl_event_queue.h"
#include "core/base_exception.h"
#include "core/engine_types.h"
#include "core/log.h"
#include "core/timer.h"
#include "core/timer_queue.h"
#include "presence/sip_contact_handler.h"
#include "presence/sip_kpml_handler.h"
#include "presence/sip_mwi_handler.h"
#include "presence/sip_peer.h"
#include "presence/sip_presence_watcher.h"
#include "presence/sip_publisher.h"
#include "presence/sip_subscriber.h"
#include "rtp/peer_transport_param.h"
#include "rtp/rtp_port_manager.h"
#include "sdp/sdp_contents.h"
#include "sip/media_closer.h"
#include "sip/sip_call.h"
#include "sip/sip_user.h"
#include "sip/vlm_dns_handler.h"
#include "sip/vlm_uas_select_handler.h"
#include "sip_usage/client_registration_handler.h"
#include "sip_usage/client_subscription_handler.h"
#include "sip_usage/connection_terminated_handler.h"
#include "sip_usage/handles.h"
#include "sip_usage/invite_session_handler.h"
#include "sip_usage/out_of_dialog_handler.h"
#include "sip_usage/server_subscription_handler.h"
#include "sip_usage/shutdown_handler.h"
#include "video/cif_resolution.h"

class Call;
class SipDnsStub;
class StunServer;
class TorvaneSecurity;
class User;
namespace sipusage {
class MasterProfile;
class ServerInviteSession;
class SipTimer;
class UsageManager;
}  // namespace sipusage
namespace vlm {
class CommonCommand;
class Timer;
}  // namespace vlm

// Built and destroyed on the GUI thread, which also calls every setter and
// engine operation; the stack's callbacks and the timed work run on the
// SIP thread. Locks, taken in this order: m_timerMutex (the timer queue,
// whose registration retries register accounts) before m_callsMutex (calls,
// the RTP port pool) before m_usersMutex (accounts and the registration
// map) before m_stunMutex (STUN servers and their port entries), then a
// STUN server's own lock and the UDP transport's test lock; m_codecMutex and m_sdpMutex come last (building a call's SDP reads
// them under the calls and users locks) and m_stopMutex is taken alone; the
// subscription handlers' own locks come after m_usersMutex; m_peersMutex
// and m_subscribersMutex come after m_usersMutex and never nest in each
// other (m_subscribersMutex is plain: nothing holding it takes it again). No
// lock is held while waiting for the SIP thread. The ports,
// the set-up flag and the stack pointers are written only by the
// constructor; the run flag is atomic.
class SipCallManager : public sipusage::ClientRegistrationHandler,
                       public sipusage::InviteSessionHandler,
                       public sipusage::ClientSubscriptionHandler,
                       public sipusage::ServerSubscriptionHandler,
                       public sipusage::OutOfDialogHandler,
                       public sipusage::ShutdownHandler,
                       public sipusage::ConnectionTerminatedHandler,
                       public VlmDnsHandler,
                       public VlmUASSelectHandler {
public:
    // Where the stack binds and which name servers it asks. The engine keeps
    // the defaults; tests pin the stack to 127.0.0.1 and a name server of their own.
    struct StackOptions {
        std::string localAddress;             // empty: every IPv4 address of the machine
        std::vector<std::string> dnsServers;  // "address:port"; empty: the system's
    };
    // Process-wide, read by the next construction (GUI thread only).
    static void SetStackOptions(const StackOptions& options);
    static StackOptions GetStackOptions();

    // Opens the transports and starts the stack. Never throws: failures are
    // posted as error events and leave IsSetUp() false.
    SipCallManager(CallManagerCallbacks* callbacks, const std::string& userAgent, uint16_t sipPort, int tcpPort,
                   int tlsPort, bool faxEnabled, bool startThread);
    SipCallManager(const SipCallManager&) = delete;
    SipCallManager& operator=(const SipCallManager&) = delete;
    // Ends every account, shuts the stack down (waiting a bounded time for it)
    // and joins the SIP thread.
    ~SipCallManager() override;

    ApplEventQueue& GetEventQueue() { return m_eventQueue; }
    const std::string& GetUserAgent() const { return m_userAgent; }
    bool IsSetUp() const { return m_setUp; }
    bool IsRunning() const { return m_running.load(); }
    // The ports bound (after the retries); 0 for a transport not opened.
    uint16_t GetUdpPort() const { return m_udpPort; }
    uint16_t GetTcpPort() const { return m_tcpPort; }
    uint16_t GetTlsPort() const { return m_tlsPort; }
    bool HasTransport(sipusage::TransportType type) const;
    // The stack the accounts, calls and subscriptions work through; null
    // when it could not be made.
    sipusage::UsageManager* GetUsageManager() const { return m_dum.get(); }
    std::shared_ptr<sipusage::MasterProfile> GetMasterProfile() const { return m_masterProfile; }
    SipDnsStub* GetDnsStub() const { return m_dnsStub.get(); }
    TorvaneSecurity* GetSecurity() const { return m_security.get(); }

    // Settings from the engine table. The SDP and codec setters do nothing
    // while the set-up failed.
    void SetSdpSessionName(const char* text);
    void SetSdpOriginUser(const char* text);
    void SetSdpUri(const char* text);
    void SetSdpEmail(const char* text);
    std::string GetSdpSessionName() const;
    std::string GetSdpOriginUser() const;
    std::string GetSdpUri() const;
    std::string GetSdpEmail() const;
    // An odd port is raised to the next even one; the RTP port pool moves there.
    void SetRtpBasePort(uint16_t port);
    uint16_t GetRtpBasePort() const { return m_rtpBasePort.load(); }
    // The pool calls take their RTP ports from; the caller holds CallsMutex().
    std::recursive_mutex& CallsMutex() { return m_callsMutex; }
    VlmAudio::RtpPortManager& RtpPorts() { return m_rtpPorts; }
    void SetRtpDscp(int dscp) { m_rtpDscp = dscp; }
    int GetRtpDscp() const { return m_rtpDscp.load(); }
    // Also the process-wide value; applies to sockets opened later.
    void SetSignalDscp(int dscp);
    int GetSignalDscp() const { return m_signalDscp.load(); }
    int SetFaxEnabled(bool enabled);
    bool GetFaxEnabled() const { return m_faxEnabled.load(); }
    // Video switching (GUI thread): accept the peer's video offer or add
    // video to a connected call; decline the offer or drop video. 0 or -2.
    long CallEnableVideo(uint64_t handle);
    long CallDisableVideo(uint64_t handle);
    // Fax switching (GUI thread) of a call the peer offered T.38 (state 15):
    // answer with our image SDP and receive into the file (modes 0 black and
    // white, 1 gray with the overlays; -1 for another mode); or refuse with
    // 486 and release the call without an event, ending a connected one with
    // BYE. 0 or -2.
    long CallAcceptFax(uint64_t handle, const char* fileName, int mode);
    long CallRejectFax(uint64_t handle);
    int SetVideoFrameCallback(CallManagerVideoFrameFn callback);
    CallManagerVideoFrameFn GetVideoFrameCallback() const { return m_frameCallback.load(); }
    int SetVideoBitRate(int bitsPerSecond);
    int GetVideoBitRate() const { return m_videoBitRate.load(); }
    int ClearCifResolutions();
    int AddCifResolution(int width, int height, float frameRate);
    std::vector<CIFResolution> GetCifResolutions() const;
    // The global SIP codec list: offer order for accounts without their own.
    void AddCodec(int codecId);
    void ClearCodecs();
    std::list<int> GetCodecs() const;
    int UnsupportedUserOperation() const { return -2; }
    int UnsupportedCallOperation() const { return -2; }

    // Event records (any thread, with or without the manager's mutexes held).
    // An account event: `text` for EVENT_USER_REGISTERED, `status` (a SIP
    // status code) for EVENT_REGISTRATION_ERROR; `extra` gives the voice
    // message counts of EVENT_USER_REGISTERED.
    void SendNotification(ApplEventType type, const User& user, std::string_view text = {}, int status = 0,
                          const sMessageData_tag* extra = nullptr);
    // A call event: `argument` is a SIP status code (rejected, failed,
    // transfer failed), the answering side (connected), a codec id (codec
    // changed) or a key (DTMF sent), as the type needs.
    void SendNotification(ApplEventType type, const Call& call, int64_t argument = 0);
    // EVENT_ERROR with the class of `exceptionClass` and the text.
    void SendNotification(ApplEventType type, const char* exceptionClass, std::string_view message);
    void SendError(const BaseException& exception);
    // 0 network or name resolution, 1 malformed message or security, 2 stack
    // or dialog layer, 3 anything else; case is ignored.
    static int ExceptionNameToCode(std::string_view className);
    // Posts an error event when `response` is one the stack made up because a
    // TLS connection failed; true when it did.
    bool ReportTlsFailure(const sipusage::SipMessage& response);

    // The account table; the caller holds UsersMutex() while it uses it.
    std::recursive_mutex& UsersMutex() { return m_usersMutex; }
    std::map<uint64_t, SipUser>& Users() { return m_users; }
    SipUser* FindUser(uint64_t id);
    // Which account each registration the stack reported belongs to.
    using RegistrationMap = std::map<sipusage::ClientRegistrationHandle, uint64_t>;
    // The account of a registration the stack reported, or null; the caller
    // holds UsersMutex().
    SipUser* FindUserByRegistration(const sipusage::ClientRegistrationHandle& registration);

    // Accounts (GUI thread). AddUser: the new account id, or -1 when the
    // manager is not running or a text is missing or not a SIP address.
    // InternalAddUser also makes the temporary account of a caller that
    // matches none (`matching` false).
    long AddUser(const char* userName, const char* password, const char* proxy, const char* domain,
                 const char* displayName);
    long InternalAddUser(const char* userName, const char* password, const char* proxy, const char* domain,
                         const char* displayName, bool matching);
    // 0, or -2 when not running, unknown, or the account has calls.
    long RemoveUser(uint64_t id);
    // 0 or -2; `force` refreshes a registered account at once.
    long RegisterUser(uint64_t id, bool force);
    long UnregisterUser(uint64_t id);
    // Ends the account's presence publication and watcher subscription.
    long StopPresencePublication(uint64_t id);

    // Per-account settings from the engine table: 0, or -2 for an unknown
    // account (and, where the setting needs the stack, before set-up).
    long SetUserRegisterExpiry(uint64_t id, int seconds);
    long SetUserSrtpMode(uint64_t id, int mode);
    long SetUserDtmfMode(uint64_t id, int mode);
    long SetUserFlag(uint64_t id, bool flag);
    long ClearUserCodecs(uint64_t id);
    long AddUserCodec(uint64_t id, int codecId);
    // 0 UDP, 1 TCP, 2 TLS; other values -2.
    long SetUserTransport(uint64_t id, int transport);
    long SetUserForceRfc3264(uint64_t id, bool enabled);
    long SetUserKpml(uint64_t id, bool enabled);
    long SetUserPresenceWatcher(uint64_t id, bool enabled);
    long SetUserKeepAlive(uint64_t id, int seconds);
    long SetUserFaxIdentifier(uint64_t id, const char* identifier);
    long SetUserAuthName(uint64_t id, const char* name);
    long SetUserUseRportAddress(uint64_t id, bool enabled);
    long SetUserRport(uint64_t id, bool enabled);

    // The call table; the caller holds CallsMutex() while it uses it.
    std::map<uint64_t, std::unique_ptr<Call>>& Calls() { return m_calls; }
    Call* FindCall(uint64_t handle);
    // FindCall under the calls mutex.
    Call* GetCall(uint64_t handle);
    // False as soon as a second call of the account is found.
    bool UserHasAtMostOneCall(uint64_t accountId);
    // Deletes the call; a temporary account goes with its last call. 0, or -2
    // for an unknown call.
    long RemoveCall(uint64_t handle);

    // Places a call from the account to `target` (a number, user name, SIP
    // URI or name-addr); the new call's handle goes to `handleOut`. A fax
    // call (when the fax option is on) takes the pages along; a video call
    // offers the picture sizes. 0, or -2 (not running, no account, no free
    // RTP port, a stack error). GUI thread.
    long CallCreate(uint64_t account, const char* target, uint64_t* handleOut, bool fax = false,
                    std::unique_ptr<SipCall::FaxPages> faxPages = nullptr, bool video = false,
                    const std::vector<CIFResolution>& pictureSizes = {}, int videoBitRate = 0);
    // Ends the call (BYE, CANCEL or 486 as its state asks) and removes it
    // without an event. 0 or the hang-up's result; -2 for an unknown call.
    long CallHangup(uint64_t handle);
    // The GUI's answers to an incoming call (GUI thread): 180; 200 with the
    // answer (or, for an INVITE without offer, with our offer: the result is
    // then non-zero and the call connects when the ACK answers); 486. 0, or
    // -2 when not running, for an unknown call or a refused transition.
    long CallRinging(uint64_t handle);
    long CallAccept(uint64_t handle);
    long CallReject(uint64_t handle);
    // The call's codec id or state; 255 for an unknown call.
    int GetCallCodec(uint64_t handle);
    int GetCallState(uint64_t handle);
    // Local hold (GUI thread, or a conference): the call's audio stops and
    // the hold offer goes in a re-INVITE. A call that cannot be held now
    // (ringing, early media, held already, held by the peer) is muted and
    // the hold remembered: the re-INVITE follows once it connects. 0, or -2
    // when not running or for an unknown call.
    long CallHold(uint64_t handle);
    // Resumes a call we hold (re-INVITE with the active offer; the refreshed
    // STUN mapping when there is one), or drops a remembered hold. -2 when
    // not running, for an unknown call or one in a state with nothing to resume.
    long CallUnhold(uint64_t handle);
    // Blind transfer (GUI thread) of a call to `target`, dialled text that
    // becomes the user part of a URI in the account's domain. An unanswered
    // incoming call is answered 302 with the target as its only Contact
    // (EVENT_CALL_TRANSFER_SUCCEEDED once sent); a held call gets the REFER
    // at once; any other is held first and the REFER follows the answer to
    // the hold. 0, or -2 when not running, for an unknown call or account or
    // an empty target.
    long CallTransfer(uint64_t handle, const char* target);
    // Attended transfer: `handle`'s peer is asked to call `other`'s peer in
    // place of `other` (REFER with Replaces). `other` must be held; `handle`
    // is held first unless it is. 0, or -2.
    long CallTransferAttended(uint64_t handle, uint64_t other);
    // Sends the REFER with Replaces of an attended transfer; the caller holds
    // CallsMutex(). 0, or -2 when a call or an account is missing.
    long SendAttendedRefer(SipCall* call, SipCall* other);
    // The GUI's answer to a REFER the peer sent (entry 16), GUI thread.
    // Accept: 202, then a new outgoing call (its handle into `newHandle`) to
    // the Refer-To on the old call's RTP port, its progress reported to the
    // referrer; the old call stops its media. 0; -2 when not running, for an
    // unknown call, or when no REFER waits on it (never came, answered,
    // refused for lack of an answer, or its subscription ended), and then no
    // call is made; a call that can no longer take the transfer refuses the
    // REFER (488) and gives the refusal. Reject: 488 to the waiting REFER; 0,
    // or -2 as for accept. The call's state stays.
    long CallAcceptTransferRequest(uint64_t handle, uint64_t* newHandle);
    long CallRejectTransferRequest(uint64_t handle);
    // A REFER the GUI leaves unanswered this long is refused 488: the
    // referrer's transaction gives up at 32 s (64 x T1), so a later accept
    // would carry out a transfer the referrer has written off.
    static constexpr double kReferAnswerTimeoutMs = 30000;
    // The target of a REFER we may carry out: its one Refer-To, a sip or
    // sips URI, with every header the URI embeds except Replaces dropped.
    // False for none, two, an empty one, or another scheme. Any thread.
    static bool ReferTarget(const sipusage::SipMessage& refer, sipusage::NameAddr& target);
    // One DTMF key on a call (GUI thread): 0 to 9, 10 "*", 11 "#", 12 to 15
    // A to D, 16 a flush that sends nothing. By the call's mode: a telephone
    // event in the RTP stream (EVENT_CALL_DTMF_SENT at once) or an INFO
    // (the event follows its answer); every key also goes to the call's
    // KPML subscriptions when its account reports digits by KPML. 0, or -2
    // when not running, for an unknown call, a key outside 0 to 16, or when
    // the call cannot carry it now (nothing sent, no event).
    long CallSendDtmf(uint64_t handle, int key);
    // The KPML key of a key code: "0"-"9", "*", "#", "A"-"D"; 16 the byte 8.
    static char DtmfKeyToKpmlKey(int key);
    // The call's recording (see Call); -2 for an unknown call.
    long CallOpenRecording(uint64_t handle, const char* fileName, int mode);
    long CallStartRecording(uint64_t handle);
    long CallStopRecording(uint64_t handle);
    long CallCloseRecording(uint64_t handle);
    // An incoming-call record (EVENT_INCOMING_CALL, _UNKNOWN_USER or
    // EVENT_CALL_REPLACED) for `call`, filled into `record` or a new one; not posted.
    sMessageData_tag* MakeCallEvent(ApplEventType type, const Call& call, sMessageData_tag* record, int extra);
    // Calls of callers no account matches that may ring at once: each holds
    // an RTP port, so a flood of strangers must not take the whole pool.
    static constexpr size_t kMaxUnknownUserCalls = 8;
    // Incoming calls that may ring at once from one source (address and
    // port), and for one account. Past either the INVITE is refused with 486 and the GUI
    // hears nothing: INVITEs nobody completes cannot take the pool or bury
    // a real caller (the account's bound leaves room beyond one flooding
    // source).
    static constexpr size_t kMaxRingingCallsPerSource = 8;
    static constexpr size_t kMaxRingingCallsPerAccount = 16;
    // How long an incoming call rings unanswered before it ends with 480:
    // RFC 3261's proxies cancel an INVITE transaction after timer C (more
    // than three minutes), so a caller behind one hears nothing from us after
    // that anyway.
    static constexpr double kRingingTimeoutMs = 180000;
    // Rebuilds the call's SDP from the account's codecs (else the global
    // list), the chosen codec first when asked. 0, or -2 for a null call.
    // The caller holds CallsMutex() and UsersMutex().
    int BuildLocalOffer(SipCall* call, bool currentCodecFirst);
    // The call of a handle, a Call-ID or an invite session; the caller holds CallsMutex().
    SipCall* FindSipCall(uint64_t handle);
    // The call an engine operation names, found under the calls lock, which
    // `lock` keeps held for the rest of the operation. `call` is null when
    // the manager is stopped (nothing is locked then) or no SIP call has
    // that handle: the operation answers -2.
    struct LockedCall {
        std::unique_lock<std::recursive_mutex> lock;
        SipCall* call = nullptr;
    };
    LockedCall LockRunningCall(uint64_t handle);
    SipCall* FindCallByCallId(std::string_view callId);
    SipCall* FindCallBySession(const sipusage::InviteSessionHandle& session);

    // The media line of that name: its address (the session's unless the
    // line has its own) and port into `endpoint`. 0, or -2 when there is none.
    static int GetMediaEndpoint(const SdpContents& sdp, PeerTransportParam& endpoint, std::string_view mediaName);
    // The codec id both bodies have for media `mediaName`, chosen in the
    // peer's order, or 255. `payload` and `eventPayload` receive the peer's
    // numbers (255 when none); the media lines that matched are copied out
    // when pointers are given. Pass our body as `local`.
    static int NegotiateCodec(const SdpContents& local, const SdpContents& peer, uint8_t* payload,
                              uint8_t* eventPayload, SdpMedium* localMedium, SdpMedium* peerMedium,
                              std::string_view mediaName);
    // Refuses the offer on `session`; an unanswered incoming call tells the GUI.
    void RejectOffer(SipCall* call, const sipusage::InviteSessionHandle& session, int statusCode);
    // Early SDP of our INVITE: codec, address, media start. 0, or -2 when it ended the call.
    int HandleEarlyMedia(SipCall* call, const sipusage::SipMessage& response, const sipusage::MessageBody& sdp);
    // Tells the KPML handler the call's dialog as it is now (calls lock held); nothing for calls without KPML.
    void RegisterKpml(SipCall& call);
    // The first account, in id order, whose last REGISTER had this Call-ID
    // (compared exactly); the caller holds UsersMutex().
    SipUser* FindUserByCallId(std::string_view callId);
    // The account a request that arrives from outside is meant for, or null.
    // The caller holds UsersMutex().
    SipUser* MatchUser(const sipusage::SipMessage& request);
    std::shared_ptr<sipusage::UserProfile> SelectUserProfile(const sipusage::SipMessage& request) override;

    // Trusted root certificates from a PEM file or a PEM text; 0 when at
    // least one was added, else -2.
    long AddCertificates(const char* path);
    long AddCertificatesFromBuffer(const char* pem, long size);

    // Finds the IPv4 address of an account's server `host`: a dotted address
    // is taken at once, a name starts a look-up whose outcome sets it later.
    // The caller holds UsersMutex() (so the outcome cannot overtake the
    // account keeping its look-up).
    void StartServerLookup(SipUser& user, const std::string& host);
    // The account whose pending look-up is `lookup`; the caller holds UsersMutex().
    SipUser* FindUserByDnsLookup(const VlmDnsResult* lookup);
    // Has the DNS client read the name servers anew; 0.
    long ResetDns();

    // STUN servers (GUI thread unless said otherwise). Unless noted, each
    // gives -2 before set-up and for an id that names no server.
    // A new server on the SIP UDP transport, its handle in `id`; -2 also
    // without a UDP transport.
    long AddStunServer(uint64_t* id);
    // Unbinds the server from every account and the default, then deletes
    // it; -2 in every case.
    long RemoveStunServer(uint64_t id);
    // Binds `server` (kNoStunServer: none) to the account; -2 when either is unknown.
    long SetUserStunServer(uint64_t server, uint64_t account);
    // The server of accounts made for callers that match none; kNoStunServer clears.
    long SetDefaultStunServer(uint64_t server);
    // The host (its address is looked up again at the next resolve); -2 for null.
    long SetStunServerHost(uint64_t id, const char* host);
    long SetStunServerPort(uint64_t id, int port);
    // -2 also for an interval of 0 seconds or less.
    long SetStunRefreshInterval(uint64_t id, int seconds);
    // Looks the host up when needed, then starts discovery; the outcome
    // arrives as EVENT_STUN_DISCOVERY_FINISHED.
    long ResolveStunServer(uint64_t id);
    long StopUsingStun(uint64_t id);
    // Getters: nothing, 0, -1 (mapped address, host byte order, as a 32-bit
    // value), 0, 255, -1 (1 discovering or done, 0 idle), -1 for an unknown
    // server or before set-up.
    std::optional<std::string> GetStunServerHost(uint64_t id);
    uint16_t GetStunServerPort(uint64_t id);
    long GetStunMappedAddress(uint64_t id);
    uint16_t GetStunMappedPort(uint64_t id);
    int GetStunNatType(uint64_t id);
    int IsStunActive(uint64_t id);
    int GetStunMappedValid(uint64_t id);
    // Maps a new RTP port for the account's calls through its server; the
    // outcome arrives as EVENT_STUN_PORT_READY with `handler`. 0 while
    // pending; -2 without a usable server or a free port.
    long AddStunPort(uint64_t account, void* handler);
    // SIP thread (or a test): one pass over every server and port mapping.
    void PollStunServers();
    // The id that names no STUN server.
    static constexpr uint64_t kNoStunServer = ~0ull;
    // The server table; the caller holds StunMutex() (after CallsMutex() and UsersMutex()).
    std::recursive_mutex& StunMutex() { return m_stunMutex; }
    StunServer* FindStunServer(uint64_t id);
    StunServer* FindStunServerByDnsLookup(const VlmDnsResult* lookup);
    StunServer* GetDefaultStunServer() { return m_defaultStunServer; }
    // The millisecond tick STUN deadlines use (TimeUtils::TickCount unless a
    // test sets a clock of its own).
    void SetStunClock(std::function<uint32_t()> clock);
    uint32_t StunNow();
    // Gives the RTP ports that dropped STUN entries held back to the pool;
    // never called with StunMutex() held.
    void ReturnStunPorts();

    // Watchers of the accounts' presence (GUI thread). Accepting sends the
    // account's presence (status 1 open, 0 closed, with the note) to the
    // watcher, the first time after a 202; ending sends the final NOTIFY
    // with reason deactivated (`flag` set) or rejected. 0, or -2 for an
    // unknown or ended subscriber and, for accepting, another status.
    long SubscriptionAccept(uint64_t subscriber, int status, const char* note);
    long EndServerSubscription(uint64_t subscriber, int flag);
    // The subscriber of that id or stack subscription; the caller holds SubscribersMutex().
    std::mutex& SubscribersMutex() { return m_subscribersMutex; }
    SipSubscriber* FindSubscriber(uint64_t id);
    SipSubscriber* FindSubscriber(const sipusage::ServerSubscriptionHandle& handle);

    // Forwarded to the presence and messaging handlers (GUI thread); -2 for
    // an unknown account, else the handler's result.
    long PublishStatus(uint64_t account, int status, const char* note, int expires);
    long AddContact(uint64_t account, const char* user, uint64_t* contact, int expires);
    long RemoveContact(uint64_t contact);
    long RefreshContact(uint64_t contact);
    long SendPagerMessage(uint64_t contact, int length, const char* text, uint64_t* message);
    long SetComposingState(uint64_t contact, int state);
    long StartMwi(uint64_t account, int expires);

    // Watched peers (GUI thread): a user of the account's domain whose
    // dialogs the account subscribes to at each successful registration.
    // 0, or -2 for an unknown account or peer.
    long AddPeer(uint64_t account, const char* displayName, const char* user, uint64_t* peer);
    long RemovePeerById(uint64_t peer);
    // The peer table; the caller holds PeersMutex() (after UsersMutex()).
    std::recursive_mutex& PeersMutex() { return m_peersMutex; }
    SipPeer* FindPeer(uint64_t id);
    SipPeer* FindPeerBySubscription(const sipusage::ClientSubscriptionHandle& subscription);
    // The dialog SUBSCRIBE of `peer` from `user` (not sent); the caller
    // stores its Call-ID in the peer and sends it. Caller holds UsersMutex().
    std::shared_ptr<sipusage::SipMessage> MakePeerSubscription(SipUser& user, SipPeer& peer);
    // Subscribes every peer of the account (a successful registration); the
    // caller holds UsersMutex().
    void SubscribePeers(SipUser& user);
    // Ends the dialog subscriptions of the account's peers (the peers stay).
    void EndPeerSubscriptions(uint64_t account);
    // How long a peer's dialog subscription asks to last.
    static constexpr uint32_t kPeerSubscriptionSeconds = 3600;

    // Whether `text` is a SIP name-addr or URI: 0 (copying the scheme and the
    // user part into the buffers that are given), -2 when it is neither, -1
    // for a null text. Any thread.
    static long ParseSipUri(const char* text, char* scheme, int schemeSize, char* user, int userSize);

    // Runs `command` on the SIP thread (dropped when the stack is not running).
    void PostCommand(std::unique_ptr<vlm::CommonCommand> command);
    // Takes ownership of a timer of the manager's queue (registration retries),
    // fired by the SIP thread when it is due.
    void AddTimer(vlm::Timer* timer);
    // Fires the timers due at `nowMs` (wall-clock milliseconds): the SIP
    // thread's timed work, or a test's own clock. Returns how many fired.
    size_t ProcessTimers(double nowMs);
    // The wall clock of the timer queue (TimeUtils::CurrentTimeMs unless set):
    // tests that check retry delays set a clock of their own, which only
    // moves when they say so. Nothing tells the manager when such a clock
    // moves, so while one is set (this one or the STUN clock) the timed
    // work is looked at every kPolledClockPassMs.
    void SetTimerClock(std::function<double()> clock);
    double TimerClock() const;

    // Retries the registration of one account when it fires.
    class UserRegistrationRetryTimer : public vlm::Timer {
    public:
        UserRegistrationRetryTimer(SipCallManager& manager, uint64_t accountId, double expiryMs)
            : Timer(expiryMs), m_manager(manager), m_accountId(accountId)
        {
        }
        void Fire(double nowMs) override;
        uint64_t AccountId() const { return m_accountId; }

    private:
        SipCallManager& m_manager;
        uint64_t m_accountId;
    };

    SipMwiHandler& GetMwiHandler() { return m_mwiHandler; }
    SipContactHandler& GetContactHandler() { return m_contactHandler; }
    SipPresenceWatcher& GetPresenceWatcher() { return m_presenceWatcher; }
    SipKpmlHandler& GetKpmlHandler() { return m_kpmlHandler; }
    SipPublisher& GetPublisher() { return m_publisher; }

    // SIP thread: runs whatever of the timed work is due (handler timers,
    // the timer queue, STUN steps, unanswered calls and REFERs).
    void ProcessOnce();
    // SIP thread: how long until the timed work next has something due;
    // nothing when nothing is (an idle phone's SIP thread then sleeps until
    // the stack or an operation has work for it).
    std::optional<uint64_t> NextWorkDelayMs();
    // Any thread: something was queued that may be due before the work
    // timer fires (a timer, a ringing call, a STUN exchange); the SIP thread
    // runs the due work and arms the timer again. Never runs the work on
    // the caller's stack, so it may be called under any of the manager's locks.
    void WakeForWork();
    // The pass of the timed work while a test's clock is set.
    static constexpr uint64_t kPolledClockPassMs = 100;
    // The timed work never waits for CallsMutex(): a thread may hold it
    // while it waits for the SIP thread (an answer racing the caller's
    // CANCEL), and the SIP thread must go on handling messages meanwhile.
    // The work that needs the calls is looked at again this much later.
    static constexpr uint64_t kBusyCallsRetryMs = 10;

    // Stack callbacks (SIP thread).
    void onSuccess(sipusage::ClientRegistrationHandle handle, const sipusage::SipMessage& response) override;
    void onFailure(sipusage::ClientRegistrationHandle handle, const sipusage::SipMessage& response) override;
    void onRemoved(sipusage::ClientRegistrationHandle handle, const sipusage::SipMessage& response) override;
    int onRequestRetry(sipusage::ClientRegistrationHandle handle, int retrySeconds,
                       const sipusage::SipMessage& response) override;
    void onSuccess(sipusage::ClientOutOfDialogReqHandle handle, const sipusage::SipMessage& response) override;
    void onFailure(sipusage::ClientOutOfDialogReqHandle handle, const sipusage::SipMessage& response) override;
    void onReceivedRequest(sipusage::ServerOutOfDialogReqHandle handle, const sipusage::SipMessage& request) override;
    void onDumCanBeDeleted() override;
    // A TCP or TLS connection closed: registered accounts of that transport register again.
    void onConnectionTerminated(const sipusage::TransportTuple& flow) override;
    void onDnsResult(VlmDnsResult* lookup) override;
    // Invite sessions: SIP thread, under the calls mutex.
    void onNewSession(sipusage::ClientInviteSessionHandle handle, OfferAnswerType type,
                      const sipusage::SipMessage& response) override;
    void onNewSession(sipusage::ServerInviteSessionHandle handle, OfferAnswerType type,
                      const sipusage::SipMessage& invite) override;
    void onFailure(sipusage::ClientInviteSessionHandle handle, const sipusage::SipMessage& response) override;
    void onEarlyMedia(sipusage::ClientInviteSessionHandle handle, const sipusage::SipMessage& response,
                      const sipusage::MessageBody& sdp) override;
    void onProvisional(sipusage::ClientInviteSessionHandle handle, const sipusage::SipMessage& response) override;
    void onConnected(sipusage::ClientInviteSessionHandle handle, const sipusage::SipMessage& response) override;
    void onConnected(sipusage::InviteSessionHandle handle, const sipusage::SipMessage& ack) override;
    void onConnectedConfirmed(sipusage::InviteSessionHandle handle, const sipusage::SipMessage& ack) override;
    // The ACK of a 2xx we sent: a hold asked for before the call connected goes out now.
    void onAckReceived(sipusage::InviteSessionHandle handle, const sipusage::SipMessage& ack) override;
    void onStaleCallTimeout(sipusage::ClientInviteSessionHandle handle) override;
    void onTerminated(sipusage::InviteSessionHandle handle, TerminatedReason reason,
                      const sipusage::SipMessage* related) override;
    void onAnswer(sipusage::InviteSessionHandle handle, const sipusage::SipMessage& message,
                  const sipusage::MessageBody& sdp) override;
    void onOffer(sipusage::InviteSessionHandle handle, const sipusage::SipMessage& message,
                 const sipusage::MessageBody& sdp) override;
    void onOfferRequired(sipusage::InviteSessionHandle handle, const sipusage::SipMessage& message) override;
    void onOfferRejected(sipusage::InviteSessionHandle handle, const sipusage::SipMessage* response) override;
    void onRedirected(sipusage::ClientInviteSessionHandle handle, const sipusage::SipMessage& response) override;
    void onInfo(sipusage::InviteSessionHandle handle, const sipusage::SipMessage& info) override;
    void onReferAccepted(sipusage::InviteSessionHandle handle, sipusage::ClientSubscriptionHandle subscription,
                         const sipusage::SipMessage& response) override;
    void onReferRejected(sipusage::InviteSessionHandle handle, const sipusage::SipMessage& response) override;
    // A REFER on one of our calls: kept for the GUI's decision (entry 16), or refused 488.
    void onRefer(sipusage::InviteSessionHandle handle, sipusage::ServerSubscriptionHandle subscription,
                 const sipusage::SipMessage& refer) override;
    // The subscriptions our REFERs imply (event "refer").
    void onUpdateActive(sipusage::ClientSubscriptionHandle handle, const sipusage::SipMessage& notify,
                        bool outOfOrder) override;
    void onUpdatePending(sipusage::ClientSubscriptionHandle handle, const sipusage::SipMessage& notify,
                         bool outOfOrder) override;
    void onUpdateExtension(sipusage::ClientSubscriptionHandle handle, const sipusage::SipMessage& notify,
                           bool outOfOrder) override;
    void onTerminated(sipusage::ClientSubscriptionHandle handle, const sipusage::SipMessage* notify) override;
    // Refer subscriptions are never retried: the base's answer (give up) stands.
    using sipusage::ClientSubscriptionHandler::onRequestRetry;
    // Peers' "dialog" subscriptions: the first NOTIFY binds the stack's subscription to its peer.
    void onNewSubscription(sipusage::ClientSubscriptionHandle handle, const sipusage::SipMessage& notify) override;
    // Watchers' "presence" subscriptions.
    void onNewSubscription(sipusage::ServerSubscriptionHandle handle, const sipusage::SipMessage& subscribe) override;
    void onTerminated(sipusage::ServerSubscriptionHandle handle) override;
    // A MESSAGE inside a call: text/plain goes to the GUI; always 200.
    void onMessage(sipusage::InviteSessionHandle handle, const sipusage::SipMessage& message) override;
    void onInfoSuccess(sipusage::InviteSessionHandle handle, const sipusage::SipMessage& response) override;
    void onInfoFailure(sipusage::InviteSessionHandle handle, const sipusage::SipMessage& response) override;
    void onNonDialogCreatingProvisional(sipusage::ClientInviteSessionHandle handle,
                                        const sipusage::SipMessage& response) override;
    void onDnsFailed(VlmDnsResult* lookup) override;

    // The DSCP of signalling sockets opened from now on; negative leaves them alone.
    static std::atomic<int> g_SignalDSCP;
    // Sets the type of service of a new signalling socket of transport type
    // 1 (TLS), 2 (TCP) or 3 (UDP) from g_SignalDSCP.
    static void AfterSocketSetDSCP(int socket, int transportType, const char* file, int line);

private:
    void SetUpMasterProfile(const std::string& userAgent);
    void OpenTransports();
    bool OpenTransport(sipusage::TransportType type, uint16_t& port, int tries);
    void ApplySignalDscp(sipusage::TransportType type, uint16_t port);
    void StartTimedWork();
    // SIP thread: ProcessOnce, then the work timer armed for what is next due.
    void RunDueWork();
    void StopTimedWork();
    // The earliest end of a ringing call's or a waiting REFER's bound, on the
    // timer clock; `nowMs` + kBusyCallsRetryMs while another thread holds
    // CallsMutex().
    std::optional<double> NextCallDeadlineMs(double nowMs);
    // How long until a STUN server's or port mapping's next step; 0 when
    // ports wait to go back to the pool.
    std::optional<uint64_t> NextStunDelayMs();
    void RemoveAllUsers();
    // Ends a call whose RTP stream could not start: EVENT_CALL_FAILED with
    // the cause of 500, then 500 to an INVITE not yet answered
    // (`unanswered`), else the usual hang-up. The caller holds CallsMutex().
    void EndCallWithoutMedia(SipCall& call, bool unanswered);
    // Gives the call's RTP ports back to the pool (once), after dropping
    // the STUN mapping of its audio port.
    void ReleaseCallPorts(SipCall& call);
    // The STUN steps of calls; the caller holds CallsMutex(), each takes the
    // users and STUN locks itself (UsersMutex() may be held already).
    StunServer* CallStunServer(const SipCall& call);
    // Pre-mapped ports of the account's server for a new outgoing call.
    void TakeReadyStunPorts(SipUser& user, SipCall& call, bool video);
    // True when the account maps the call's port first: the entry then
    // holds `record` (owned from here) and posts it.
    bool MapIncomingCallPort(SipUser& user, SipCall& call, sMessageData_tag* record);
    // The chosen codec of an incoming call for its port entry (and the
    // mapping when known); true when the codec event is held back with the call's.
    bool NoteIncomingCallCodec(SipCall& call, int codec);
    // Posts the held-back incoming-call event of a refused offer now.
    bool AnnounceHeldBackCall(SipCall& call);
    // The completed mapping of an accepted call's port; true when taken.
    bool TakeAcceptedCallMapping(SipCall& call);
    void DropCallStunEntry(SipCall& call);
    // A silent re-test of a remotely held call's port, and its outcome on resume.
    void RetestHeldCallPort(SipCall& call);
    void RefreshResumedCallMapping(SipCall& call);
    // The call's local SDP as a new offer on its session (a re-INVITE); a
    // stack exception becomes an error event. The caller holds CallsMutex().
    void SendReoffer(SipCall& call, const char* where);
    // A connected outgoing fax call offers T.38 (state 17, EVENT_FAX_OFFER_SENT).
    void OfferFax(SipCall& call);
    // The incoming call of a new INVITE: 0 when it was taken, else the status
    // to refuse the INVITE with. The caller holds CallsMutex().
    // `arrived` is the timer clock's time when the INVITE came.
    // `offerFollows`: the INVITE carries an offer, which onOffer reads next;
    // the GUI hears of the call only then.
    int TakeIncomingCall(const sipusage::ServerInviteSessionHandle& session, const sipusage::SipMessage& invite,
                         double arrived, bool offerFollows);
    // The rest of TakeIncomingCall once the account is known: ports, texts,
    // offer, the tables and the event. 0, or the status to refuse with.
    int SetUpIncomingCall(std::unique_ptr<SipCall> call, const sipusage::ServerInviteSessionHandle& session,
                          const sipusage::SipMessage& invite, SipUser& user, uint64_t replaced, ApplEventType type,
                          bool unknown, double arrived, bool offerFollows);
    // Tells the GUI of an incoming call: at once, or once the public mapping
    // of its port is known. The caller holds CallsMutex() and UsersMutex().
    void AnnounceIncomingCall(SipUser& user, SipCall& call, ApplEventType type, int answerAfter);
    // The announcement that waited for the offer of the call's INVITE, when
    // one waits. The caller holds CallsMutex().
    void AnnounceOfferedCall(SipCall& call);
    // Incoming calls that ring (not yet answered) from `source` ("address:port"), and of
    // `accountId`; the caller holds CallsMutex().
    size_t RingingCallsFrom(const std::string& source);
    size_t RingingCallsOf(uint64_t accountId);
    // Ends the incoming calls that have rung unanswered for kRingingTimeoutMs
    // by `nowMs` (timer clock): 480, then the end a cancel would have.
    // Timed work: does nothing while another thread holds CallsMutex().
    void EndUnansweredCalls(double nowMs);
    // Refuses (488) the REFERs the GUI has left unanswered for
    // kReferAnswerTimeoutMs by `nowMs` (timer clock), and forgets those whose
    // subscription ended. Timed work: does nothing while another thread
    // holds CallsMutex().
    void EndUnansweredRefers(double nowMs);
    // The call an INVITE with Replaces may take over, or SipCall::kNoCall.
    uint64_t FindReplacedCall(const sipusage::SipMessage& invite);
    // Whether `invite` comes from the peer of `replaced`, or from a transfer
    // target one of our calls referred.
    bool MayReplace(const SipCall& replaced, const sipusage::SipMessage& invite);
    // Calls of temporary accounts in the call table; the caller holds
    // CallsMutex() and UsersMutex().
    size_t UnknownUserCalls();
    // The server session of an incoming call, null for any other call.
    static std::shared_ptr<sipusage::ServerInviteSession> ServerSession(const SipCall& call);
    // Transfers; the caller holds CallsMutex(). The target of a blind
    // transfer (false for an empty text or an account domain that makes no
    // URI); the REFER (with Replaces naming `replaced`'s dialog when given);
    // the transfer that waited for the hold, once the hold is answered.
    static bool BlindTransferTarget(const SipUser& user, const std::string& text, sipusage::NameAddr& target);
    void SendRefer(SipCall& call, const sipusage::NameAddr& target, const sipusage::InviteSessionHandle* replaced);
    void CarryOutPendingTransfer(SipCall& call);
    // A transfer that failed: the call is resumed and the GUI told the cause of `status`.
    void FailTransfer(SipCall& call, int status);
    // Takes over the call that an INVITE with Replaces names, from inside onOffer.
    void ReplaceCall(SipCall& call, const sipusage::InviteSessionHandle& session, const SdpContents& offer, int codec,
                     const PeerTransportParam& endpoint, uint8_t payload, uint8_t eventPayload,
                     const SdpCryptoAttr& peerCrypto);
    // By session, else by the Call-ID of `message` (or of the session) for a
    // call that has no dialog yet.
    SipCall* FindCallForResponse(const sipusage::InviteSessionHandle& session, const sipusage::SipMessage* message);
    // The registration failure rule of one account, with UsersMutex() held
    // by `lock`, which it releases before it arms a retry timer.
    void RegistrationFailed(std::unique_lock<std::recursive_mutex>& lock, SipUser& user, int status);
    void RecordRegistration(SipUser& user, const sipusage::ClientRegistrationHandle& registration);
    void ForgetRegistration(SipUser& user, const sipusage::ClientRegistrationHandle& registration);
    // Whether the Via of a 2xx shows another public address than the one
    // the account presents; fills in the address the registrar saw.
    bool BindingDiffers(const SipUser& user, const sipusage::SipMessage& response, std::string& host, int& port);
    // Shut-down: ends every watcher's subscription not ended yet (reason deactivated).
    void EndAllWatchers();
    // Ends the peer's subscription and deletes it; the caller holds m_peersMutex.
    void RemovePeer(SipPeer& peer);
    void BindPeerSubscription(SipPeer& peer, const sipusage::ClientSubscriptionHandle& subscription);
    // The "dialog" branches of the client-subscription handler.
    void OnPeerNotify(const sipusage::ClientSubscriptionHandle& handle, const sipusage::SipMessage& notify);
    // True when the subscription was a peer's.
    bool OnPeerSubscriptionEnded(const sipusage::ClientSubscriptionHandle& handle);
    bool WaitForDumShutdown();
    template <class Work>
    void Guarded(const char* where, Work&& work);
    int AddCertificatesFrom(struct bio_st* input);
    void SetText(std::string& field, const char* text);

    ApplEventQueue m_eventQueue;
    const std::string m_userAgent;
    uint16_t m_udpPort;
    uint16_t m_tlsPort = 0;
    uint16_t m_tcpPort = 0;
    bool m_hasUdp = false;
    bool m_hasTcp = false;
    bool m_hasTls = false;
    std::atomic<uint16_t> m_rtpBasePort{0};

    mutable std::mutex m_sdpMutex;
    std::string m_sdpSessionName;
    std::string m_sdpOriginUser;
    std::string m_sdpUri;
    std::string m_sdpEmail;

    std::shared_ptr<sipusage::MasterProfile> m_masterProfile;
    SipMwiHandler m_mwiHandler;
    SipContactHandler m_contactHandler;
    SipPresenceWatcher m_presenceWatcher;
    SipKpmlHandler m_kpmlHandler;
    SipPublisher m_publisher;
    std::unique_ptr<sipusage::UsageManager> m_dum;
    std::unique_ptr<TorvaneSecurity> m_security;
    std::unique_ptr<SipDnsStub> m_dnsStub;
    std::unique_ptr<sipusage::SipTimer> m_workTimer;  // created and destroyed on the SIP thread
    std::atomic<bool> m_workAccepting{false};         // WakeForWork reaches the SIP thread
    std::atomic<bool> m_wakePosted{false};            // a wake is on its way to the SIP thread

    std::recursive_mutex m_callsMutex;
    VlmAudio::RtpPortManager m_rtpPorts{VlmAudio::RtpPortManager::kDefaultBasePort,
                                        VlmAudio::RtpPortManager::kDefaultSlotCount};
    // Ends the streams of hung-up calls off the SIP thread.
    MediaCloser m_mediaCloser;

    std::recursive_mutex m_usersMutex;
    std::map<uint64_t, SipUser> m_users;
    RegistrationMap m_registrations;
    std::map<uint64_t, std::unique_ptr<Call>> m_calls;  // guarded by m_callsMutex

    // After m_usersMutex; a server's own lock comes after it.
    std::recursive_mutex m_stunMutex;
    std::map<uint64_t, std::shared_ptr<StunServer>> m_stunServers;
    StunServer* m_defaultStunServer = nullptr;  // m_stunMutex
    std::function<uint32_t()> m_stunClock;      // m_stunMutex; empty: TimeUtils::TickCount
    // Ports of dropped STUN entries on their way back to the pool (taken alone).
    std::mutex m_returnedPortsMutex;
    std::vector<uint16_t> m_returnedPorts;
    std::map<uint64_t, uint64_t> m_sessions;            // invite session id to call handle; m_callsMutex

    // After m_usersMutex; never held together.
    std::mutex m_subscribersMutex;
    std::map<uint64_t, std::unique_ptr<SipSubscriber>> m_subscribers;
    std::map<sipusage::ServerSubscriptionHandle, SipSubscriber*> m_subscribersByHandle;
    std::recursive_mutex m_peersMutex;
    std::map<uint64_t, std::unique_ptr<SipPeer>> m_peers;
    std::map<sipusage::ClientSubscriptionHandle, SipPeer*> m_peerSubscriptions;

    mutable std::recursive_mutex m_codecMutex;
    std::list<int> m_codecs;

    std::atomic<bool> m_running;
    std::mutex m_stopMutex;  // with m_stopped: tells the destructor the stack has finished
    std::condition_variable m_stopped;

    mutable std::mutex m_timerMutex;
    vlm::TimerQueue m_timers;
    std::function<double()> m_timerClock;  // guarded by m_timerMutex; empty: the wall clock

    std::atomic<bool> m_faxEnabled;
    std::atomic<int> m_rtpDscp{-1};
    std::atomic<int> m_signalDscp;
    bool m_setUp = true;

    std::atomic<CallManagerVideoFrameFn> m_frameCallback{nullptr};
    mutable std::mutex m_videoMutex;
    std::vector<CIFResolution> m_cifResolutions;
    std::atomic<int> m_videoBitRate{kInitialVideoBitRate};

    // The video bit rate before the engine hands over its stored setting.
    static constexpr int kInitialVideoBitRate = 1256000;
};

template <class Work>
void SipCallManager::Guarded(const char* where, Work&& work)
{
    // Nothing may leave a stack callback: libre's C code underneath cannot unwind.
    try {
        work();
    } catch (const BaseException& e) {
        KQ_WARNING(where << ": " << e.Name() << ": " << e.what());
        SendError(e);
    } catch (const std::exception& e) {
        KQ_WARNING(where << ": " << e.what());
        SendNotification(EVENT_ERROR, "std::exception", e.what());
    }
}
