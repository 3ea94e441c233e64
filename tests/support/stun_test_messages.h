// Classic STUN datagrams written byte by byte, as a test server or a
// hostile peer sends them; independent of the engine's own codec.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct StunTestAddress {
    std::string address;  // dotted IPv4
    uint16_t port = 0;
};

// A binding response (0x0101) for `transactionId` (16 bytes) with the
// address attributes that are given, in the order MAPPED, SOURCE, CHANGED.
std::string StunTestBindingResponse(const std::string& transactionId, const std::optional<StunTestAddress>& mapped,
                                    const std::optional<StunTestAddress>& source = std::nullopt,
                                    const std::optional<StunTestAddress>& changed = std::nullopt);
// An RFC 5389 binding request (with the magic cookie) and no attributes.
std::string StunTestModernBindingRequest(const std::string& transactionId12);

// What a test reads out of a classic binding request.
struct StunTestRequest {
    uint16_t type = 0;
    std::string transactionId;  // 16 bytes
    bool hasChangeRequest = false;
    uint32_t changeRequest = 0;
};
std::optional<StunTestRequest> StunTestParseRequest(const std::string& datagram);
