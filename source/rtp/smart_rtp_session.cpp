// Source tracking of a call's RTP session.
#include "rtp/smart_rtp_session.h"

#include "core/log.h"

namespace VlmMedia {

SmartRtpSession::~SmartRtpSession()
{
    // The poll thread must end before the members OnNewSource uses go away.
    Destroy();
}

void SmartRtpSession::SetJitterBuffer(JitterBuffer* buffer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jitterBuffer = buffer;
    if (!buffer)
        m_clearRequested = false;
}

void SmartRtpSession::SetRemote(const RtpAddress& address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = kExpectingFirst;
    m_signalled = address;
}

SmartRtpSession::TrackingState SmartRtpSession::GetTrackingState()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

void SmartRtpSession::AcceptOnly(const RtpAddress& first, const RtpAddress* second)
{
    SetReceiveMode(RtpTransmitter::kAcceptSome);
    ClearAcceptList();
    AddToAcceptList(first);
    if (second)
        AddToAcceptList(*second);
}

void SmartRtpSession::RequestJitterClear(int64_t arrivalMs)
{
    if (!m_jitterBuffer)
        return;
    // The time first: whoever sees the request sees its time.
    m_clearRequestedAt = arrivalMs;
    m_clearRequested = true;
    ++m_jitterClears;
}

void SmartRtpSession::OnNewSource(const RtpSourceInfo& source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (m_state) {
    case kExpectingFirst:
        if (source.rtpAddress == m_signalled) {
            AcceptOnly(m_signalled, nullptr);
            m_state = kLocked;
        } else {
            // Most likely the peer behind a NAT: take it, but keep the door
            // open for the signalled address, which wins once it sends.
            m_second = source.rtpAddress;
            AcceptOnly(m_signalled, &m_second);
            m_state = kTwoAccepted;
            KQ_DEBUG("RTP from an address other than the signalled one; accepting both");
        }
        break;
    case kTwoAccepted:
        if (source.rtpAddress == m_signalled) {
            AcceptOnly(m_signalled, nullptr);
            m_state = kLocked;
        }
        RequestJitterClear(source.arrivalMs);
        break;
    case kLocked:
        RequestJitterClear(source.arrivalMs);
        break;
    case kNotArmed:
        break;
    }
}

}  // namespace VlmMedia
