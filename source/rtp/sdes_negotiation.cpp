// SDES negotiation over the crypto lines of an offer and an answer.
#include "rtp/sdes_negotiation.h"

#include "core/log.h"

// Both outputs are written together and only on a match, so a false return leaves them as the
// caller had them.
bool ParseSdesOffer(const std::vector<std::string>& peerCrypto, const std::vector<std::string>& localCrypto,
                    SdpCryptoAttr& peerOut, SdpCryptoAttr& localOut)
{
    if (peerCrypto.empty() || localCrypto.empty())
        return false;
    // The peer's order of preference decides among the suites both sides have.
    for (const std::string& peerValue : peerCrypto) {
        SdpCryptoAttr peer(peerValue);
        // A line that does not parse is passed over, so one bad line does not spoil the rest of
        // the offer.
        if (!peer.IsValid())
            continue;
        // The peer's list is the outer loop, so its order wins: a peer listing suites A, B against
        // local lines B, A settles on A.
        for (const std::string& localValue : localCrypto) {
            SdpCryptoAttr local(localValue);
            if (local.IsValid() && local.GetSuite() == peer.GetSuite()) {
                peerOut = peer;
                localOut = local;
                return true;
            }
        }
    }
    return false;
}

bool ParseSdesNegotiation(const std::vector<std::string>& localCrypto, const std::vector<std::string>& peerCrypto,
                          SdpCryptoAttr& localOut, SdpCryptoAttr& peerOut)
{
    if (localCrypto.empty() || peerCrypto.empty())
        return false;
    if (peerCrypto.size() != 1) {
        KQ_DEBUG("ParseSdesNegotiation: answer contains more than one crypto line");
        return false;
    }
    SdpCryptoAttr peer(peerCrypto.front());
    if (!peer.IsValid()) {
        KQ_DEBUG("ParseSdesNegotiation: answer is not valid");
        return false;
    }
    for (const std::string& localValue : localCrypto) {
        SdpCryptoAttr local(localValue);
        // The tag picks the line: with local tags 1 and 2, an answer tagged 2 skips the first line
        // and is compared with the second alone.
        if (!local.IsValid() || local.GetTag() != peer.GetTag())
            continue;
        // A suite mismatch under the matching tag ends the search, even if a later local line has
        // the answer's suite.
        if (local.GetSuite() != peer.GetSuite()) {
            KQ_DEBUG("ParseSdesNegotiation: answer has different suite");
            return false;
        }
        localOut = local;
        peerOut = peer;
        return true;
    }
    return false;
}
