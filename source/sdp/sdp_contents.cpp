// An SDP body: parser and writer.
#include "sdp/sdp_contents.h"

#include <arpa/inet.h>

#include "sip_usage/sip_text.h"

namespace {

using sipusage::ParseDecimal;

// Fields of a line split at runs of blanks.
std::vector<std::string_view> Fields(std::string_view text)
{
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < text.size()) {
        size_t start = text.find_first_not_of(' ', at);
        if (start == std::string_view::npos)
            break;
        size_t end = text.find(' ', start);
        if (end == std::string_view::npos)
            end = text.size();
        fields.push_back(text.substr(start, end - start));
        at = end;
    }
    return fields;
}

// A substring search, so profiles with a transport in front match as well: "RTP/AVP" and
// "UDP/TLS/RTP/SAVPF" both count as RTP. The comparison is case-sensitive.
bool IsRtpProtocol(std::string_view protocol)
{
    return protocol.find("RTP/") != std::string_view::npos;
}

// Checks single line values for Parse. A method that returns false may have filled part of its
// output object, so the caller has to discard that object.
class Reader {
public:
    explicit Reader(std::string* error) : m_error(error) {}

    // Always returns false, so a check can record its reason and leave in one statement. The error
    // pointer is optional.
    bool Fail(const std::string& reason)
    {
        if (m_error)
            *m_error = reason;
        return false;
    }

    bool Connection(std::string_view value, SdpConnection& out)
    {
        std::vector<std::string_view> f = Fields(value);
        if (f.size() != 3)
            return Fail("c= needs network type, address type and address");
        out.netType = std::string(f[0]);
        out.addrType = std::string(f[1]);
        std::string_view address = f[2];
        // Only IP4 addresses are checked and cut; with another address type, such as IP6, the
        // third field is kept exactly as written.
        if (out.addrType == "IP4") {
            // A multicast address carries /ttl[/count]; the address is what matters here.
            address = address.substr(0, address.find('/'));
            in_addr parsed{};
            if (inet_pton(AF_INET, std::string(address).c_str(), &parsed) != 1)
                return Fail("c= address is not a dotted IPv4 address");
        }
        out.address = std::string(address);
        return true;
    }

    // "<pt> name/rate[/channels]" or "<pt> parameters" of an RTP medium.
    bool PayloadAttribute(const std::string& name, std::string_view value)
    {
        // Only validates; Parse stores the attribute as text afterwards. For "96 opus/48000/2" the
        // blank is at 2, the payload type is 96, the map is "opus/48000/2" and the rate is cut
        // down to "48000".
        size_t blank = value.find(' ');
        if (blank == std::string_view::npos || blank == 0)
            return Fail("a=" + name + " without payload type and value");
        if (!ParseDecimal(value.substr(0, blank), 127, 3))
            return Fail("a=" + name + " payload type out of range");
        // An fmtp value is done here: its parameters have a format of their own for each codec.
        if (name != "rtpmap")
            return true;
        std::string_view map = sipusage::Trim(value.substr(blank + 1));
        size_t slash = map.find('/');
        if (slash == std::string_view::npos || slash == 0)
            return Fail("a=rtpmap without encoding name and clock rate");
        std::string_view rate = map.substr(slash + 1);
        rate = rate.substr(0, rate.find('/'));
        std::optional<uint32_t> clock = ParseDecimal(rate);
        if (!clock || *clock == 0)
            return Fail("a=rtpmap clock rate out of range");
        return true;
    }

    bool Medium(std::string_view value, SdpMedium& out)
    {
        // Example: "audio 49170/2 RTP/AVP 0 96" gives five fields: name "audio", port 49170 with
        // port count 2, protocol "RTP/AVP" and the formats "0" and "96".
        std::vector<std::string_view> f = Fields(value);
        if (f.size() < 4)
            return Fail("m= needs media, port, protocol and at least one format");
        out.SetName(std::string(f[0]));
        std::string_view port = f[1];
        size_t slash = port.find('/');
        if (slash != std::string_view::npos) {
            std::optional<uint32_t> count = ParseDecimal(port.substr(slash + 1), 65535, 5);
            if (!count || *count == 0)
                return Fail("m= port count out of range");
            out.SetPortCount(static_cast<int>(*count));
            port = port.substr(0, slash);
        }
        // Port 0 is accepted: in offer/answer it marks a declined stream, and Parse then asks for
        // no connection address.
        std::optional<uint32_t> number = ParseDecimal(port, 65535, 5);
        if (!number)
            return Fail("m= port out of range");
        out.SetPort(static_cast<uint16_t>(*number));
        out.SetProtocol(std::string(f[2]));
        // The subtraction cannot wrap, because fewer than four fields were refused above.
        if (f.size() - 3 > SdpContents::kMaxFormats)
            return Fail("m= has too many formats");
        const bool rtp = IsRtpProtocol(f[2]);
        for (size_t i = 3; i < f.size(); ++i) {
            // Formats are payload type numbers only under RTP; for other protocols they are free
            // tokens and pass unchecked.
            if (rtp && !ParseDecimal(f[i], 127, 3))
                return Fail("m= payload type out of range");
            out.AddFormat(std::string(f[i]));
        }
        return true;
    }

private:
    std::string* m_error;
};

}  // namespace

// One pass over the lines. The result is built in a local object, so a failure at any line returns
// nullopt and never a half-read body. A null `data` with size 0 counts as an empty body and fails
// at the check for missing lines.
std::optional<SdpContents> SdpContents::Parse(const char* data, size_t size, std::string* error)
{
    Reader reader(error);
    if (!data && size != 0) {
        reader.Fail("no body");
        return std::nullopt;
    }
    if (size > kMaxBytes) {
        reader.Fail("body too large");
        return std::nullopt;
    }
    SdpContents sdp;
    // Drops whatever times a new object starts with, so that the emptiness test after the loop
    // sees only the t= lines of this body.
    sdp.m_times.clear();
    sdp.m_sessionName.clear();
    bool sawVersion = false, sawOrigin = false, sawName = false;
    std::string_view text(data ? data : "", size);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        // Takes off a single CR, so both CRLF and bare LF line ends are read. A further CR is
        // refused below as a control character.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        // The cast keeps UTF-8 bytes from 0x80 up acceptable where char is signed; without it they
        // would compare as negative and be refused.
        for (char c : line)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
                reader.Fail("control character in a line");
                return std::nullopt;
            }
        if (line.size() < 2 || line[1] != '=' || line[0] < 'a' || line[0] > 'z') {
            reader.Fail("a line that is not type=value");
            return std::nullopt;
        }
        const char type = line[0];
        const std::string_view value = line.substr(2);
        // The first non-empty line must be exactly v=0. A second v= line gets past this block and
        // ends in the default case as an unknown type.
        if (!sawVersion) {
            if (type != 'v' || value != "0") {
                reader.Fail("the body does not start with v=0");
                return std::nullopt;
            }
            sawVersion = true;
            continue;
        }
        // Once an m= line has been read, the c= and a= lines that follow belong to the latest
        // medium, and o=, s= and t= are refused.
        const bool inMedium = !sdp.m_media.empty();
        switch (type) {
        case 'o': {
            std::vector<std::string_view> f = Fields(value);
            if (inMedium || sawOrigin || f.size() != 6) {
                reader.Fail("o= needs six fields, once, before the media");
                return std::nullopt;
            }
            // The fields stay text, so a session id or version too long for an integer type comes
            // through unchanged.
            sdp.m_origin = {std::string(f[0]), std::string(f[1]), std::string(f[2]),
                            std::string(f[3]), std::string(f[4]), std::string(f[5])};
            sawOrigin = true;
            break;
        }
        case 's':
            if (inMedium || sawName) {
                reader.Fail("s= once, before the media");
                return std::nullopt;
            }
            sdp.m_sessionName = std::string(value);
            // A flag rather than a test of the name, since "s=" with nothing after it is accepted.
            sawName = true;
            break;
        case 'c': {
            SdpConnection connection;
            if (!reader.Connection(value, connection))
                return std::nullopt;
            if (inMedium) {
                if (sdp.m_media.back().Connections().size() >= kMaxConnections) {
                    reader.Fail("too many c= lines");
                    return std::nullopt;
                }
                sdp.m_media.back().AddConnection(std::move(connection));
            } else {
                if (sdp.m_connection) {
                    reader.Fail("two session c= lines");
                    return std::nullopt;
                }
                sdp.m_connection = std::move(connection);
            }
            break;
        }
        case 't': {
            std::vector<std::string_view> f = Fields(value);
            if (inMedium || f.size() != 2 || sdp.m_times.size() >= kMaxTimes) {
                reader.Fail("t= needs start and stop, before the media");
                return std::nullopt;
            }
            sdp.m_times.emplace_back(std::string(f[0]), std::string(f[1]));
            break;
        }
        case 'a': {
            // Only the first colon splits: "fingerprint:sha-256 AB:CD" gives the value "sha-256
            // AB:CD". Without a colon, as in "sendrecv", substr takes the whole text as the name.
            size_t colon = value.find(':');
            SdpAttribute attribute;
            attribute.name = std::string(value.substr(0, colon));
            if (colon != std::string_view::npos) {
                attribute.value = std::string(value.substr(colon + 1));
                attribute.hasValue = true;
            }
            // The limit applies to the session and to each medium separately.
            const size_t count = inMedium ? sdp.m_media.back().Attributes().size() : sdp.m_attributes.size();
            if (attribute.name.empty() || count >= kMaxAttributes) {
                reader.Fail("an attribute without name, or too many");
                return std::nullopt;
            }
            if (inMedium && IsRtpProtocol(sdp.m_media.back().Protocol()) &&
                (attribute.name == "rtpmap" || attribute.name == "fmtp") &&
                !reader.PayloadAttribute(attribute.name, attribute.value))
                return std::nullopt;
            if (inMedium)
                sdp.m_media.back().InsertAttribute(-1, std::move(attribute));
            else
                sdp.m_attributes.push_back(std::move(attribute));
            break;
        }
        case 'm': {
            if (sdp.m_media.size() >= kMaxMedia) {
                reader.Fail("too many media descriptions");
                return std::nullopt;
            }
            SdpMedium medium;
            if (!reader.Medium(value, medium))
                return std::nullopt;
            sdp.m_media.push_back(std::move(medium));
            break;
        }
        // Fields this side reads nothing from.
        case 'i': case 'u': case 'e': case 'p': case 'b': case 'z': case 'k': case 'r':
            // Accepted but not stored, so a body that is parsed and encoded again comes out
            // without these lines.
            break;
        default:
            reader.Fail(std::string("unknown line type ") + type);
            return std::nullopt;
        }
    }
    if (!sawVersion || !sawOrigin || !sawName) {
        reader.Fail("v=, o= or s= missing");
        return std::nullopt;
    }
    // Has to wait for the end of the body, since a medium's own c= line comes after its m= line. A
    // medium with a port needs either its own address or the session's.
    for (const SdpMedium& medium : sdp.m_media)
        if (medium.Port() != 0 && medium.Connections().empty() && !sdp.m_connection) {
            reader.Fail("a media description without connection address");
            return std::nullopt;
        }
    // SDP requires a t= line; "0 0" stands for a session without time bounds.
    if (sdp.m_times.empty())
        sdp.m_times.emplace_back("0", "0");
    return sdp;
}

std::string SdpContents::Encode() const
{
    // The order of the sections matters: Parse wants v= first, and o=, s= and t= before any
    // medium.
    std::string out;
    out.reserve(512);
    out += "v=0\r\n";
    out += "o=" + m_origin.user + " " + m_origin.sessionId + " " + m_origin.version + " " + m_origin.netType + " " +
           m_origin.addrType + " " + m_origin.address + "\r\n";
    out += "s=" + m_sessionName + "\r\n";
    if (m_connection)
        out += "c=" + m_connection->netType + " " + m_connection->addrType + " " + m_connection->address + "\r\n";
    for (const auto& [start, stop] : m_times)
        out += "t=" + start + " " + stop + "\r\n";
    for (const SdpAttribute& a : m_attributes) {
        out += "a=" + a.name;
        if (a.hasValue)
            out += ":" + a.value;
        out += "\r\n";
    }
    // Media go last, because a session attribute written after an m= line would be read as that
    // medium's.
    for (const SdpMedium& medium : m_media)
        medium.Encode(out);
    return out;
}

// The match is case-sensitive, and with several media of one name the first is returned. The
// pointer refers into m_media, so it is good only while this object lives and its media list is
// unchanged.
const SdpMedium* SdpContents::FindMedium(std::string_view name) const
{
    for (const SdpMedium& medium : m_media)
        if (medium.Name() == name)
            return &medium;
    return nullptr;
}
