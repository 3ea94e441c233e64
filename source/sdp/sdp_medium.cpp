// One SDP media description.
#include "sdp/sdp_medium.h"

#include <algorithm>

#include "codecs/audio_codecs.h"
#include "sip_usage/sip_text.h"

namespace {

// Stores codecs as formats and attributes of one media description and reads them back. AddCodec
// extends both lists, and Codecs joins them again through the payload type that opens each rtpmap
// and fmtp value. Clear and InsertAttribute share an index, so a replacement can go where the
// removed attribute stood. Encode writes each list in stored order. The protocol test is a
// substring search, so "RTP/AVP" and "UDP/TLS/RTP/SAVPF" both count as RTP.
bool IsRtpProtocol(std::string_view protocol)
{
    return protocol.find("RTP/") != std::string_view::npos;
}

// "<pt> <rest>": the payload type and what follows the blanks; false when
// the text does not start with a payload type.
bool SplitPayloadType(std::string_view text, int& payloadType, std::string_view& rest)
{
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    // 127 is the highest value the seven-bit payload type field of RTP can hold.
    std::optional<uint32_t> value = sipusage::ParseDecimal(text.substr(0, digits), 127, 3);
    if (!value)
        return false;
    payloadType = static_cast<int>(*value);
    rest = text.substr(digits);
    size_t blanks = rest.find_first_not_of(" \t");
    if (blanks == 0)
        return false;  // "96x": not a payload type followed by a field
    // "0 PCMU/8000" leaves "PCMU/8000"; a bare "96" still succeeds, with an empty rest.
    rest = blanks == std::string_view::npos ? std::string_view() : rest.substr(blanks);
    return true;
}

// The static payload types of RFC 3551 as the codec table names them.
const AudioCodecInfo* StaticPayload(int payloadType)
{
    // Dynamic entries are skipped because only an rtpmap gives their numbers a meaning.
    for (const AudioCodecInfo& info : AudioCodecs)
        if (!info.Dynamic && info.Name && info.PayloadType == payloadType)
            return &info;
    return nullptr;
}

}  // namespace

// Payload type 96 with "opus", 48000 and channels "2" becomes "96 opus/48000/2". Repeats are not
// checked: a second codec under a number already used would read back from Codecs as the first one
// again.
void SdpMedium::AddCodec(const SdpCodec& codec)
{
    const std::string pt = std::to_string(codec.payloadType);
    m_formats.push_back(pt);
    std::string map = pt + " " + codec.name + "/" + std::to_string(codec.rate);
    if (!codec.channels.empty())
        map += "/" + codec.channels;
    AddAttribute("rtpmap", std::move(map));
    if (!codec.parameters.empty())
        AddAttribute("fmtp", pt + " " + codec.parameters);
}

bool SdpMedium::Exists(std::string_view name) const
{
    return std::any_of(m_attributes.begin(), m_attributes.end(),
                       [&](const SdpAttribute& a) { return a.name == name; });
}

std::vector<std::string> SdpMedium::Values(std::string_view name) const
{
    std::vector<std::string> values;
    for (const SdpAttribute& a : m_attributes)
        if (a.name == name)
            values.push_back(a.value);
    return values;
}

int SdpMedium::Clear(std::string_view name)
{
    int first = -1;
    for (size_t i = 0; i < m_attributes.size();) {
        if (m_attributes[i].name == name) {
            if (first < 0)
                first = static_cast<int>(i);
            // The next attribute slides into position i, so i must stay put here or neighbouring
            // matches would be missed. Later removals lie behind the first, which keeps its index
            // true.
            m_attributes.erase(m_attributes.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return first;
}

void SdpMedium::InsertAttribute(int index, SdpAttribute attribute)
{
    // A negative index appends, so the -1 Clear gives for an absent name can be passed straight
    // on.
    size_t at = index < 0 ? m_attributes.size() : std::min(static_cast<size_t>(index), m_attributes.size());
    m_attributes.insert(m_attributes.begin() + static_cast<std::ptrdiff_t>(at), std::move(attribute));
}

std::vector<SdpCodec> SdpMedium::Codecs() const
{
    std::vector<SdpCodec> codecs;
    if (!IsRtpProtocol(m_protocol))
        return codecs;
    for (const std::string& format : m_formats) {
        std::optional<uint32_t> pt = sipusage::ParseDecimal(format, 127, 3);
        if (!pt)
            continue;
        SdpCodec codec;
        codec.payloadType = static_cast<int>(*pt);
        bool named = false;
        // The first rtpmap for this payload type decides. If it is malformed the loop ends with
        // named still false, and only the static table can then supply the codec.
        for (const SdpAttribute& a : m_attributes) {
            int mapped = -1;
            std::string_view rest;
            if (a.name == "rtpmap" && SplitPayloadType(a.value, mapped, rest) && mapped == codec.payloadType) {
                // name "/" rate [ "/" channels ]
                size_t slash = rest.find('/');
                if (slash == std::string_view::npos || slash == 0)
                    break;
                // For "opus/48000/2" this holds "48000/2", which the second slash splits into rate
                // "48000" and channels "2".
                std::string_view rateText = rest.substr(slash + 1);
                size_t second = rateText.find('/');
                std::string_view channels;
                if (second != std::string_view::npos) {
                    channels = rateText.substr(second + 1);
                    rateText = rateText.substr(0, second);
                }
                std::optional<uint32_t> rate = sipusage::ParseDecimal(sipusage::Trim(rateText));
                if (!rate || *rate == 0)
                    break;
                // The codec is filled only after every check has passed, so the fallback below
                // never meets half-read fields.
                codec.name = std::string(rest.substr(0, slash));
                codec.rate = *rate;
                codec.channels = std::string(sipusage::Trim(channels));
                named = true;
                break;
            }
        }
        if (!named) {
            // Numbers from 96 up are dynamic and mean nothing without a usable rtpmap, so such a
            // format is dropped.
            const AudioCodecInfo* info = codec.payloadType < 96 ? StaticPayload(codec.payloadType) : nullptr;
            if (!info)
                continue;
            codec.name = info->Name;
            codec.rate = static_cast<uint32_t>(info->ClockRate);
        }
        // This runs for static codecs too, since an fmtp line needs no rtpmap beside it.
        for (const SdpAttribute& a : m_attributes) {
            int mapped = -1;
            std::string_view rest;
            if (a.name == "fmtp" && SplitPayloadType(a.value, mapped, rest) && mapped == codec.payloadType) {
                codec.parameters = std::string(rest);
                break;
            }
        }
        codecs.push_back(std::move(codec));
    }
    return codecs;
}

void SdpMedium::Encode(std::string& out) const
{
    out += "m=" + m_name + " " + std::to_string(m_port);
    if (m_portCount > 1)
        out += "/" + std::to_string(m_portCount);
    out += " " + m_protocol;
    for (const std::string& format : m_formats)
        out += " " + format;
    out += "\r\n";
    // SDP grammar puts connection lines ahead of attributes within a medium.
    for (const SdpConnection& c : m_connections)
        out += "c=" + c.netType + " " + c.addrType + " " + c.address + "\r\n";
    for (const SdpAttribute& a : m_attributes) {
        out += "a=" + a.name;
        // The flag, not an empty value, decides on the colon, so "a=sendrecv" stays a bare name.
        if (a.hasValue)
            out += ":" + a.value;
        out += "\r\n";
    }
}
