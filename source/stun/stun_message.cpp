// Classic STUN messages.
#include "stun/stun_message.h"

#include <arpa/inet.h>
#include <openssl/rand.h>

#include <random>

namespace {

// Address attributes: a reserved byte, the family, the port, the address.
constexpr size_t kAddressValueSize = 8;
constexpr uint8_t kFamilyIpv4 = 0x01;
constexpr size_t kAttributeHeaderSize = 4;

uint16_t Read16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t Read32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void Write16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void Write32(std::vector<uint8_t>& out, uint32_t value)
{
    Write16(out, static_cast<uint16_t>(value >> 16));
    Write16(out, static_cast<uint16_t>(value));
}

// An address attribute of another family (IPv6) reads as absent.
StunMessage::Address ReadAddress(const uint8_t* value, size_t length)
{
    StunMessage::Address address;
    if (length < kAddressValueSize || value[1] != kFamilyIpv4)
        return address;
    address.port = Read16(value + 2);
    address.address = Read32(value + 4);
    return address;
}

void RandomBytes(uint8_t* out, size_t size)
{
    if (RAND_bytes(out, static_cast<int>(size)) == 1)
        return;
    // Only when OpenSSL has no entropy: the id must still differ per request.
    static thread_local std::mt19937 fallback(std::random_device{}());
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(fallback());
}

}  // namespace

std::string StunMessage::Address::Text() const
{
    in_addr raw{};
    raw.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &raw, text, sizeof text);
    return text;
}

StunMessage StunMessage::BindingRequest(bool changeIp, bool changePort)
{
    StunMessage message;
    message.type = kBindingRequest;
    RandomBytes(message.transactionId.data(), message.transactionId.size());
    // Our requests are told apart from a peer's by this first byte.
    message.transactionId[0] = 1;
    message.hasChangeRequest = true;
    message.changeRequest = (changeIp ? kChangeIp : 0) | (changePort ? kChangePort : 0);
    return message;
}

bool StunMessage::Parse(const uint8_t* data, size_t size, StunMessage& out)
{
    if (!data || size < kHeaderSize || size > kMaxMessageSize)
        return false;
    // The two top bits of every STUN message type are 0.
    if ((data[0] & 0xc0) != 0)
        return false;
    size_t length = Read16(data + 2);
    if (kHeaderSize + length != size)
        return false;
    out = StunMessage();
    out.type = Read16(data);
    for (size_t i = 0; i < kTransactionIdSize; ++i)
        out.transactionId[i] = data[4 + i];
    size_t offset = kHeaderSize;
    while (offset < size) {
        if (size - offset < kAttributeHeaderSize)
            return false;
        uint16_t attribute = Read16(data + offset);
        size_t valueLength = Read16(data + offset + 2);
        const uint8_t* value = data + offset + kAttributeHeaderSize;
        size_t room = size - offset - kAttributeHeaderSize;
        if (valueLength > room)
            return false;
        switch (attribute) {
        case kAttrMappedAddress:
            out.mapped = ReadAddress(value, valueLength);
            break;
        case kAttrSourceAddress:
            out.source = ReadAddress(value, valueLength);
            break;
        case kAttrChangedAddress:
            out.changed = ReadAddress(value, valueLength);
            break;
        case kAttrChangeRequest:
            if (valueLength >= 4) {
                out.hasChangeRequest = true;
                out.changeRequest = Read32(value);
            }
            break;
        default:
            // Attributes of later revisions (SOFTWARE, XOR-MAPPED-ADDRESS...) are skipped.
            break;
        }
        // Values of RFC 3489 attributes are whole words; servers of later
        // revisions pad the others to a word, except maybe the last one.
        size_t padded = (valueLength + 3) & ~size_t(3);
        offset += kAttributeHeaderSize + (padded <= room ? padded : valueLength);
    }
    return true;
}

std::vector<uint8_t> StunMessage::Encode() const
{
    std::vector<uint8_t> out;
    out.reserve(kHeaderSize + 8);
    Write16(out, type);
    Write16(out, hasChangeRequest ? 8 : 0);
    out.insert(out.end(), transactionId.begin(), transactionId.end());
    if (hasChangeRequest) {
        Write16(out, kAttrChangeRequest);
        Write16(out, 4);
        Write32(out, changeRequest);
    }
    return out;
}
