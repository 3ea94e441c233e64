// SDES negotiation: which crypto lines of two SDP media descriptions belong together.
#pragma once

#include <string>
#include <vector>

#include "sdp/sdp_crypto_attr.h"

// Pure functions over the "crypto" attribute values (the text after
// "a=crypto:") of one media description each, in SDP order; any thread.

// Answering an offer: the first valid peer line, in the peer's order, whose
// suite one of our local lines has. Fills both attributes and returns true;
// false when either side has no crypto line or no suite matches.
bool ParseSdesOffer(const std::vector<std::string>& peerCrypto, const std::vector<std::string>& localCrypto,
                    SdpCryptoAttr& peerOut, SdpCryptoAttr& localOut);

// Checking the answer to our offer: exactly one valid peer line whose tag
// names one of our lines with the same suite.
bool ParseSdesNegotiation(const std::vector<std::string>& localCrypto, const std::vector<std::string>& peerCrypto,
                          SdpCryptoAttr& localOut, SdpCryptoAttr& peerOut);
