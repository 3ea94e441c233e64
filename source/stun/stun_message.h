// Classic STUN messages (RFC 3489): the binding requests this phone sends and
// the binding responses it reads, on the SIP socket and on mapped RTP ports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A value type; no lock.
class StunMessage {
public:
    static constexpr uint16_t kBindingRequest = 0x0001;
    static constexpr uint16_t kBindingResponse = 0x0101;
    static constexpr uint16_t kBindingErrorResponse = 0x0111;
    static constexpr uint16_t kAttrMappedAddress = 0x0001;
    static constexpr uint16_t kAttrChangeRequest = 0x0003;
    static constexpr uint16_t kAttrSourceAddress = 0x0004;
    static constexpr uint16_t kAttrChangedAddress = 0x0005;
    // CHANGE-REQUEST flags.
    static constexpr uint32_t kChangeIp = 0x04;
    static constexpr uint32_t kChangePort = 0x02;
    static constexpr size_t kHeaderSize = 20;
    static constexpr size_t kTransactionIdSize = 16;
    // Nothing this phone sends or expects comes near it; larger datagrams are not STUN to us.
    static constexpr size_t kMaxMessageSize = 2048;

    using TransactionId = std::array<uint8_t, kTransactionIdSize>;

    // An IPv4 transport address of an address attribute; both 0 when the
    // message had none (or one of another family).
    struct Address {
        uint32_t address = 0;  // host byte order
        uint16_t port = 0;
        // The address in dotted form ("0.0.0.0" when absent).
        std::string Text() const;
        bool operator==(const Address& other) const { return address == other.address && port == other.port; }
    };

    // A binding request with a fresh random transaction id whose first byte
    // is 1, and a CHANGE-REQUEST with the two flags (0 for neither).
    static StunMessage BindingRequest(bool changeIp, bool changePort);

    // Reads one datagram. False, with `out` unspecified, unless it is a whole
    // STUN message: a header whose length matches the datagram exactly and
    // attributes that each fit inside it.
    static bool Parse(const uint8_t* data, size_t size, StunMessage& out);
    // Whether the datagram starts like a binding response (0x01 0x01).
    static bool LooksLikeBindingResponse(const uint8_t* data, size_t size)
    {
        return size >= 2 && data[0] == 0x01 && data[1] == 0x01;
    }

    // The wire form: the header and the CHANGE-REQUEST attribute when the
    // message has one (requests only carry that).
    std::vector<uint8_t> Encode() const;

    uint16_t type = 0;
    TransactionId transactionId{};
    Address mapped;
    Address source;
    Address changed;
    bool hasChangeRequest = false;
    uint32_t changeRequest = 0;
};
