// Classic STUN datagrams written byte by byte for tests.
#include "stun_test_messages.h"

#include <arpa/inet.h>

namespace {

// Writes and reads STUN messages as raw strings: a 20-byte header, then attributes made of type,
// length and value, with numbers high byte first. The response builder collects its attributes
// before the header, because the header states their total size. The parser walks the same layout
// and rejects a datagram whose stated lengths do not fit its real size. A classic transaction id
// fills 16 bytes; the modern request puts four fixed bytes there and leaves 12 for the id.
void Put16(std::string& out, uint16_t value)
{
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xff);
}

void PutAddress(std::string& out, uint16_t type, const StunTestAddress& address)
{
    Put16(out, type);
    // The value is eight bytes: a zero, the family (1 for IPv4), two of port and four of address.
    Put16(out, 8);
    out += '\0';
    out += '\x01';
    Put16(out, address.port);
    in_addr raw{};
    inet_pton(AF_INET, address.address.c_str(), &raw);
    // inet_pton has already stored the address in network order, so its bytes are copied without
    // swapping.
    out.append(reinterpret_cast<const char*>(&raw.s_addr), 4);
}

}  // namespace

std::string StunTestBindingResponse(const std::string& transactionId, const std::optional<StunTestAddress>& mapped,
                                    const std::optional<StunTestAddress>& source,
                                    const std::optional<StunTestAddress>& changed)
{
    std::string attributes;
    if (mapped)
        PutAddress(attributes, 0x0001, *mapped);
    if (source)
        PutAddress(attributes, 0x0004, *source);
    if (changed)
        PutAddress(attributes, 0x0005, *changed);
    std::string out;
    Put16(out, 0x0101);
    // An address attribute takes 4 + 8 = 12 bytes, so a response with all three states 36. The
    // header itself is not counted.
    Put16(out, static_cast<uint16_t>(attributes.size()));
    out += transactionId.substr(0, 16);
    // A short id is padded with zeros, which keeps the attributes starting at byte 20.
    out.resize(20, '\0');
    return out + attributes;
}

std::string StunTestModernBindingRequest(const std::string& transactionId12)
{
    std::string out;
    Put16(out, 0x0001);
    Put16(out, 0);
    out += std::string("\x21\x12\xa4\x42", 4);
    out += transactionId12.substr(0, 12);
    out.resize(20, '\0');
    return out;
}

std::optional<StunTestRequest> StunTestParseRequest(const std::string& datagram)
{
    if (datagram.size() < 20)
        return std::nullopt;
    auto byte = [&](size_t i) { return static_cast<uint8_t>(datagram[i]); };
    StunTestRequest request;
    request.type = static_cast<uint16_t>((byte(0) << 8) | byte(1));
    size_t length = static_cast<size_t>((byte(2) << 8) | byte(3));
    // The match must be exact: a 28-byte datagram has to state a length of 8.
    if (20 + length != datagram.size())
        return std::nullopt;
    request.transactionId = datagram.substr(4, 16);
    for (size_t at = 20; at + 4 <= datagram.size();) {
        uint16_t type = static_cast<uint16_t>((byte(at) << 8) | byte(at + 1));
        size_t size = static_cast<size_t>((byte(at + 2) << 8) | byte(at + 3));
        // Checked before the value is read, since the size comes from the datagram and could point
        // past its end.
        if (at + 4 + size > datagram.size())
            return std::nullopt;
        if (type == 0x0003 && size == 4) {
            request.hasChangeRequest = true;
            request.changeRequest = (static_cast<uint32_t>(byte(at + 4)) << 24) |
                                    (static_cast<uint32_t>(byte(at + 5)) << 16) |
                                    (static_cast<uint32_t>(byte(at + 6)) << 8) | byte(at + 7);
        }
        // A change request at byte 20 has size 4, so the next attribute would start at 28.
        at += 4 + size;
    }
    return request;
}
