// The SIP call: a Call with its dialog, addresses and ports, the peer's media
// endpoints, the negotiated payload types, its local SDP, its SRTP keys and
// the audio stream it owns.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "call/call.h"
#include "core/appl_event_type.h"
#include "core/engine_types.h"
#include "fax/fax_page_queue.h"
#include "rtp/peer_transport_param.h"
#include "sdp/sdp_contents.h"
#include "sdp/sdp_crypto_attr.h"
#include "sip_usage/handles.h"
#include "sip_usage/message_body.h"
#include "sip_usage/name_addr.h"
#include "sip_usage/sip_message.h"
#include "video/cif_resolution.h"

class FaxCap;
class FaxDocWriter;
class MediaCloser;
class SipUser;
class UdptlStream;
class VlmAppDialogSet;
namespace VlmMedia {
class RtpMediaStreamSource;
class VideoStream;
}

// No lock of its own: the SIP manager touches a call on the GUI thread and
// on the SIP thread, always under its calls mutex. The RTP stream runs a
// thread of its own, which the call starts and stops.
class SipCall : public Call {
public:
    // Media direction of the local SDP.
    enum Direction : int { kInactive = 0, kSendOnly = 1, kRecvOnly = 2, kSendRecv = 3 };
    // A pending transfer.
    enum TransferState : int { kTransferBlind = 0, kTransferAttended = 1, kTransferNone = 2 };
    // The converted fax document to send: fax_chunk pages.
    using FaxPages = FaxPageQueue;
    // RFC 2833 events from the key pad last this long.
    static constexpr uint16_t kDtmfDurationMs = 120;
    // Authentication tag bytes until the peer's suite is known.
    static constexpr int kDefaultTagLength = 10;
    static constexpr uint8_t kNoPayload = 255;
    static constexpr uint64_t kNoCall = ~uint64_t{0};
    // What IncomingAccept, EarlyMedia and Answered return when the call moved
    // on but its RTP stream could not start (its port taken meanwhile): the
    // caller ends the call, which would otherwise show as connected and silent.
    static constexpr int kMediaFailed = -3;

    // An outgoing call.
    SipCall(SipUser* account, uint64_t handle, ApplEventQueue* queue);
    // An incoming call on the server session its INVITE made.
    SipCall(SipUser* account, sipusage::ServerInviteSessionHandle session, uint64_t handle, ApplEventQueue* queue);
    ~SipCall() override;

    // Transitions with the call's media work around them. IncomingAccept,
    // EarlyMedia and Answered give kMediaFailed for media that did not start.
    int IncomingAccept() override;
    int EarlyMedia() override;
    int RemoteRejected() override;
    int Answered() override;
    int Hold() override;
    int Unhold() override;
    int Hangup() override;
    int TransferAttended() override;
    int IncomingHold() override;
    int IncomingUnhold() override;
    int TransferRequested() override;
    int StartRecording() override;
    int StopRecording() override;
    void UpdateCodec() override;
    int JoinConference(uint64_t conferenceId, ConferenceLink* conference) override;
    int LeaveConference() override;

    // Replaces the local SDP by one for `codecs` (codec ids in offer order).
    // The URI and e-mail texts are not written.
    void BuildSdp(const std::string& sessionName, const std::string& originUser, const std::string& uri,
                  const std::string& email, const std::list<int>& codecs);
    // The local SDP as the body to send: its o= version is raised whenever it
    // differs from the last body handed out (RFC 3264 section 8). Empty
    // before the SDP was built.
    sipusage::MessageBody LocalSdpBody();
    const SdpContents* GetLocalSdp() const { return m_localSdp.get(); }
    bool IsSdpBuilt() const { return m_sdpBuilt; }

    // Creates, opens and starts the RTP stream for the chosen codec and, unless
    // told not to, registers it with the audio driver. -2 when a stream exists
    // and `recreate` is not set, or the stream cannot be opened.
    int StartMedia(bool recreate, bool doNotRegister, bool doNotAttachRecorder);
    // Whether the call has a stream after a StartMedia that gave `startResult`.
    bool MediaStarted(int startResult) const;
    // Creates, opens and starts the video stream and reports it (entry 46).
    // -2 when a stream runs and `restart` is not set, when there is no
    // picture size or peer port, or the stream cannot open (its port taken).
    int StartVideo(bool restart);
    // Reports the running stream stopped (entry 47) and stops it. The GUI
    // holds its pointer: the call keeps it, closed, until the call goes.
    void StopVideo();
    VlmMedia::VideoStream* GetVideoStream() const { return m_videoStream.get(); }
    // Stops video, turns it off and removes every video line from the local SDP.
    void DropVideo();
    void SetVideoParams(const std::vector<CIFResolution>& sizes, int bitRate, CallManagerVideoFrameFn callback);
    // The first format of the video line of the offer being answered; empty
    // when there is none. An answer without video then still carries the
    // line, with port 0 (RFC 3264 section 6).
    void SetDeclinedVideoFormat(const std::string& format) { m_declinedVideoFormat = format; }

    // 30 random bytes of master key and salt for what the call sends.
    void NewSrtpKey();
    // Keeps the peer's attribute and, when valid, its key and tag length.
    void SetRemoteCryptoAttr(const SdpCryptoAttr& attribute);

    // 0, or -2 before the SDP was built.
    int SetSdpDirection(int direction);
    int SetHoldSdp();
    int RestoreSdpAddress();

    // Replaces the local SDP by the T.38 image SDP of `capabilities`: the
    // call's origin (its version raised as any changed body raises it), the
    // public address and the port of the call's audio. The URI and e-mail
    // texts are not written.
    void BuildFaxSdp(const std::string& sessionName, const std::string& originUser, const std::string& uri,
                     const std::string& email, const FaxCap& capabilities);
    // The switch to T.38 (states 15 and 17): the audio stream goes and the
    // fax stream starts on its port towards the peer's image endpoint with
    // the account's fax identifier; receiving also makes the writer of the
    // file. 0, or -2 in another state, with fax media present, or when the
    // stream cannot start (its socket).
    int StartFaxReceive(const FaxCap& capabilities, int resolutionMode);
    int StartFaxSend(const FaxCap& capabilities);
    UdptlStream* GetUdptlStream() const { return m_udptlStream.get(); }

    // Sends `digit` as an RFC 2833 event while the stream runs; 0 or -2.
    int SendRtpDtmf(int digit);

    void SetAttendedTransfer(uint64_t otherCall);
    void SetBlindTransfer(const std::string& targetText, const sipusage::NameAddr& target);
    void ClearTransfer();
    bool IsKpmlEnabled() const { return m_kpmlEnabled; }
    void SetKpmlEnabled(bool enabled) { m_kpmlEnabled = enabled; }

    // Fields the SIP manager reads and sets.
    const std::shared_ptr<VlmAppDialogSet>& GetDialogSet() const { return m_dialogSet; }
    void SetDialogSet(std::shared_ptr<VlmAppDialogSet> dialogSet) { m_dialogSet = std::move(dialogSet); }
    const sipusage::InviteSessionHandle& GetInviteSession() const { return m_inviteSession; }
    void SetInviteSession(const sipusage::InviteSessionHandle& session) { m_inviteSession = session; }
    bool GetConnectedReported() const { return m_connectedReported; }
    void SetConnectedReported(bool reported) { m_connectedReported = reported; }
    // The incoming-call event of an INVITE with an offer waits (its type and
    // answer-after value) until the offer is read: whoever answers the event
    // finds the call ready to accept.
    struct HeldAnnouncement {
        ApplEventType type;
        int answerAfter;
    };
    void HoldAnnouncement(ApplEventType type, int answerAfter) { m_heldAnnouncement = {type, answerAfter}; }
    std::optional<HeldAnnouncement> TakeHeldAnnouncement() { return std::exchange(m_heldAnnouncement, std::nullopt); }
    uint32_t GetLocalAddress() const { return m_localAddress; }
    void SetLocalAddress(uint32_t address) { m_localAddress = address; }
    uint16_t GetAudioPort() const { return m_audioPort; }
    void SetAudioPort(uint16_t port) { m_audioPort = port; }
    uint16_t GetVideoPort() const { return m_videoPort; }
    void SetVideoPort(uint16_t port) { m_videoPort = port; }
    PeerTransportParam& RemoteAudio() { return m_remoteAudio; }
    PeerTransportParam& RemoteVideo() { return m_remoteVideo; }
    VlmMedia::RtpMediaStreamSource* GetRtpStream() const { return m_rtpStream.get(); }
    // Where a hang-up sends its stream to be stopped and freed, when the
    // call still owns its audio port (else the stream ends at once: another
    // call takes the port over). The port may go back to the pool before
    // the stream's socket has closed: the pool's probe skips a port still
    // bound. Null: every stream ends at once.
    void SetMediaCloser(MediaCloser* closer) { m_mediaCloser = closer; }
    uint8_t GetAudioPayload() const { return m_audioPayload; }
    uint8_t GetEventPayload() const { return m_eventPayload; }
    uint8_t GetPeerAudioPayload() const { return m_peerAudioPayload; }
    uint8_t GetPeerEventPayload() const { return m_peerEventPayload; }
    void SetPayloads(uint8_t audio, uint8_t event, uint8_t peerAudio, uint8_t peerEvent);
    void SetAudioPayload(uint8_t payload) { m_audioPayload = payload; }
    void SetPeerAudioPayload(uint8_t payload) { m_peerAudioPayload = payload; }
    void SetPeerEventPayload(uint8_t payload) { m_peerEventPayload = payload; }
    bool IsVideoEnabled() const { return m_videoEnabled; }
    int GetVideoCodec() const { return m_videoCodec; }
    void SetVideoCodec(int codec) { m_videoCodec = codec; }
    uint8_t GetVideoPayload() const { return m_videoPayload; }
    void SetVideoPayload(uint8_t payload) { m_videoPayload = payload; }
    uint8_t GetPeerVideoPayload() const { return m_peerVideoPayload; }
    void SetPeerVideoPayload(uint8_t payload) { m_peerVideoPayload = payload; }
    int GetVideoBitRate() const { return m_videoBitRate; }
    const std::vector<CIFResolution>& GetCifResolutions() const { return m_cifResolutions; }
    const std::string& GetCallId() const { return m_callId; }
    void SetCallId(std::string callId) { m_callId = std::move(callId); }
    // An incoming call: where its INVITE came from ("address:port"), and when it began
    // to ring (on the manager's timer clock, ms; 0 once its end is asked for).
    const std::string& GetSourceAddress() const { return m_sourceAddress; }
    void SetSourceAddress(std::string address) { m_sourceAddress = std::move(address); }
    double GetRingingSince() const { return m_ringingSince; }
    void SetRingingSince(double milliseconds) { m_ringingSince = milliseconds; }
    bool GetDirectionHold() const { return m_directionHold; }
    void SetDirectionHold(bool hold) { m_directionHold = hold; }
    int GetDirection() const { return m_direction; }
    uint16_t GetMappedAudioPort() const { return m_mappedAudioPort; }
    uint32_t GetMappedAudioAddress() const { return m_mappedAudioAddress; }
    void SetMappedAudio(uint32_t address, uint16_t port)
    {
        m_mappedAudioAddress = address;
        m_mappedAudioPort = port;
    }
    uint16_t GetMappedVideoPort() const { return m_mappedVideoPort; }
    uint32_t GetMappedVideoAddress() const { return m_mappedVideoAddress; }
    void SetMappedVideo(uint32_t address, uint16_t port)
    {
        m_mappedVideoAddress = address;
        m_mappedVideoPort = port;
    }
    bool GetOutgoingFax() const { return m_outgoingFax; }
    void SetOutgoingFax(bool fax) { m_outgoingFax = fax; }
    const std::string& GetFaxFileName() const { return m_faxFileName; }
    void SetFaxFileName(std::string name) { m_faxFileName = std::move(name); }
    FaxPages* GetFaxPages() const { return m_faxPages.get(); }
    void SetFaxPages(std::unique_ptr<FaxPages> pages) { m_faxPages = std::move(pages); }
    uint64_t GetAttendedTransferCall() const { return m_attendedTransferCall; }
    const sipusage::NameAddr& GetTransferTarget() const { return m_transferTarget; }
    const std::string& GetTransferTargetText() const { return m_transferTargetText; }
    int GetTransferState() const { return m_transferState; }
    // A REFER the peer sent on this call that waits for the GUI's decision:
    // its implied subscription, a copy of the request, and when it came (the
    // manager's timer clock, ms). StoreRefer keeps them, ClearRefer forgets them.
    const sipusage::ServerSubscriptionHandle& GetReferSubscription() const { return m_referSubscription; }
    const std::shared_ptr<sipusage::SipMessage>& GetReferRequest() const { return m_referRequest; }
    double GetReferArrived() const { return m_referArrived; }
    bool HasRefer() const { return m_referRequest != nullptr; }
    void StoreRefer(const sipusage::ServerSubscriptionHandle& subscription, const sipusage::SipMessage& refer,
                    double arrived);
    void ClearRefer();
    // The handle of the call an INVITE with Replaces takes over; kNoCall for none.
    uint64_t GetReplacedCall() const { return m_replacedCall; }
    void SetReplacedCall(uint64_t handle) { m_replacedCall = handle; }
    int GetSrtpMode() const { return m_srtpMode; }
    void SetSrtpMode(int mode) { m_srtpMode = mode; }
    int GetRemoteTagLength() const { return m_remoteTagLength; }
    const SdpCryptoAttr::Key& GetLocalKey() const { return m_localKey; }
    const SdpCryptoAttr::Key& GetRemoteKey() const { return m_remoteKey; }
    const SdpCryptoAttr& GetRemoteCrypto() const { return m_remoteCrypto; }

private:
    // The port-0 video line of an answer that declines the offered video.
    void AddDeclinedVideoLine(SdpContents& sdp) const;
    // The account's fax station identifier (empty without an account).
    std::string FaxIdentifier() const;
    // The address the SDP carries (public when mapped) in dotted form.
    std::string SdpAddressText() const;
    void RegisterStream();
    void UnregisterStream();
    // Stops, closes and deletes the stream.
    void DeleteStream();
    // DeleteStream for a hang-up: on the media closer when there is one.
    void DeleteStreamOnHangup();
    // Unregisters (unless in a conference and only when `driverTables`), then deletes.
    void TearDown(bool driverTables);

    std::shared_ptr<VlmAppDialogSet> m_dialogSet;
    sipusage::InviteSessionHandle m_inviteSession;
    bool m_connectedReported = false;
    std::optional<HeldAnnouncement> m_heldAnnouncement;
    uint32_t m_localAddress = 0;  // host byte order
    uint16_t m_audioPort = 0;
    PeerTransportParam m_remoteAudio;
    std::unique_ptr<VlmMedia::RtpMediaStreamSource> m_rtpStream;
    MediaCloser* m_mediaCloser = nullptr;
    uint8_t m_audioPayload = kNoPayload;
    uint8_t m_eventPayload = kNoPayload;
    uint8_t m_peerAudioPayload = kNoPayload;
    uint8_t m_peerEventPayload = kNoPayload;
    bool m_videoEnabled = false;
    std::unique_ptr<VlmMedia::VideoStream> m_videoStream;
    std::vector<std::unique_ptr<VlmMedia::VideoStream>> m_stoppedVideoStreams;
    std::string m_declinedVideoFormat;
    uint16_t m_videoPort = 0;
    PeerTransportParam m_remoteVideo;
    uint8_t m_videoPayload = kNoPayload;
    uint8_t m_peerVideoPayload = kNoPayload;
    int m_videoBitRate = 0;
    std::vector<CIFResolution> m_cifResolutions;
    int m_videoCodec = 255;
    CallManagerVideoFrameFn m_frameCallback = nullptr;
    std::unique_ptr<SdpContents> m_localSdp;
    std::string m_lastSdpBody;  // the last body LocalSdpBody handed out
    uint64_t m_sdpVersion = 0;
    std::string m_callId;
    std::string m_sourceAddress;
    double m_ringingSince = 0;
    bool m_directionHold = false;
    int m_direction = kSendRecv;
    uint16_t m_mappedAudioPort = 0;
    uint32_t m_mappedAudioAddress = 0;
    uint16_t m_mappedVideoPort = 0;
    uint32_t m_mappedVideoAddress = 0;
    bool m_sdpBuilt = false;
    bool m_outgoingFax = false;
    std::string m_faxFileName;
    std::unique_ptr<FaxPages> m_faxPages;
    // The writer of a fax being received; after a hang-up mid-reception it
    // finishes on its own and deletes itself (released, not deleted).
    std::unique_ptr<FaxDocWriter> m_faxDocument;
    std::unique_ptr<UdptlStream> m_udptlStream;  // uses m_faxDocument: goes first
    uint64_t m_attendedTransferCall = kNoCall;
    sipusage::NameAddr m_transferTarget;
    std::string m_transferTargetText;
    int m_transferState = kTransferNone;
    sipusage::ServerSubscriptionHandle m_referSubscription;
    std::shared_ptr<sipusage::SipMessage> m_referRequest;
    double m_referArrived = 0;
    uint64_t m_replacedCall = kNoCall;
    int m_srtpMode = 0;
    int m_remoteTagLength = kDefaultTagLength;
    SdpCryptoAttr::Key m_localKey{};
    SdpCryptoAttr::Key m_remoteKey{};
    SdpCryptoAttr m_remoteCrypto;
    bool m_kpmlEnabled = false;
};
