// The T.38 parameters of an SDP image media line.
#include "fax/fax_cap.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "core/text_case.h"

namespace {

// What the parser assumes for the buffer and datagram a peer leaves unsaid.
constexpr int kUnsaidMaxBuffer = 1024;
// These two stand in for a peer's silence only; a default-constructed FaxCap, which describes this
// engine, has 400 for both.
constexpr int kUnsaidMaxDatagram = 1500;
constexpr int kDefaultMaxBitRate = 14400;

// Both views point into the SDP text and are valid only as long as it is.
struct Attribute {
    std::string_view name;
    std::string_view value;
};

// One m= line split into its words, with the a= lines that follow it up to the next m= line. Words
// the line lacks stay empty.
struct Media {
    std::string_view name;
    std::string_view port;
    std::string_view protocol;
    std::vector<std::string_view> formats;
    std::vector<Attribute> attributes;

    // The first value listed for the attribute, when it is present.
    std::optional<std::string_view> Find(std::string_view attribute) const
    {
        for (const Attribute& a : attributes)
            if (a.name == attribute)
                return a.value;
        return std::nullopt;
    }
};

// Splits at spaces and tabs, a run of them counting as one break: "image 4000  udptl t38" gives
// four words. The words are views into the text, not copies.
std::vector<std::string_view> Words(std::string_view text)
{
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        size_t end = pos;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t')
            ++end;
        // Blanks at the end of the text leave an empty span here, which must not become a word.
        if (end > pos)
            words.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

// The media sections of an SDP body with their own attributes; session-level
// lines are not needed here.
std::vector<Media> MediaSections(std::string_view sdp)
{
    std::vector<Media> sections;
    size_t pos = 0;
    while (pos < sdp.size()) {
        size_t end = sdp.find('\n', pos);
        // A last line without a line feed still counts. The position then passes the end of the
        // text, which ends the loop.
        if (end == std::string_view::npos)
            end = sdp.size();
        std::string_view line = sdp.substr(pos, end - pos);
        pos = end + 1;
        // Lines may end in CR LF or in LF alone; a CR left in place would become part of the last
        // format or attribute value.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() < 2 || line[1] != '=')
            continue;
        std::string_view rest = line.substr(2);
        if (line[0] == 'm') {
            std::vector<std::string_view> words = Words(rest);
            Media media;
            if (!words.empty())
                media.name = words[0];
            // A port may carry a count after a slash: "4000/2" keeps "4000". Without a slash the
            // whole word is kept.
            if (words.size() > 1)
                media.port = words[1].substr(0, words[1].find('/'));
            if (words.size() > 2)
                media.protocol = words[2];
            if (words.size() > 3)
                media.formats.assign(words.begin() + 3, words.end());
            // Even an incomplete m= line opens a section, so that the attributes after it are not
            // credited to the media before it.
            sections.push_back(std::move(media));
        } else if (line[0] == 'a' && !sections.empty()) {
            // Only the first colon separates name from value; later ones stay in the value. An
            // attribute without a colon gets an empty value.
            size_t colon = rest.find(':');
            if (colon == std::string_view::npos)
                sections.back().attributes.push_back({rest, {}});
            else
                sections.back().attributes.push_back({rest.substr(0, colon), rest.substr(colon + 1)});
        }
    }
    return sections;
}

// Leading blanks, a sign and the digits that follow; no digits read as 0.
// Values beyond an int are held at its limits.
int ToInt(std::string_view text)
{
    size_t pos = 0;
    // The cast is needed because isspace and isdigit are undefined for negative char values, which
    // octets above 127 can be.
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
        negative = text[pos++] == '-';
    long long value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        // Holding the value at INT_MAX + 1 at each digit keeps the next multiplication from
        // overflowing, however long the number, and still lets INT_MIN be reached. "99999999999"
        // stops at 2147483648 and is clamped to 2147483647; with a minus sign it gives
        // -2147483648.
        value = std::min<long long>(value * 10 + (text[pos] - '0'), static_cast<long long>(INT_MAX) + 1);
        ++pos;
    }
    if (negative)
        value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

std::string_view Trim(std::string_view text)
{
    constexpr std::string_view kBlanks = " \t\r\n";
    size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    // A non-blank character exists at this point, so the search from the end cannot fail. For "
    // localTCF " the first is at 1 and the last at 8, giving 8 characters.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

// Starts from what a silent peer is taken to mean, then overwrites it with the attributes of the
// first media line that qualifies. The sections are views into the caller's text, which is needed
// only until the constructor returns. A null text is read as an empty one and so ends in
// NoImageOfferException.
FaxCap::FaxCap(const char* sdp, size_t length)
    : m_fillBitRemoval(false),
      m_transcodingMmr(false),
      m_transcodingJbig(false),
      m_maxBuffer(kUnsaidMaxBuffer),
      m_maxDatagram(kUnsaidMaxDatagram),
      m_udpEc(UdpRedundancy)
{
    std::vector<Media> sections = MediaSections(sdp ? std::string_view(sdp, length) : std::string_view());
    for (const Media& media : sections) {
        if (media.name != "image")
            continue;
        std::string_view format = media.formats.empty() ? std::string_view() : media.formats.front();
        KQ_DEBUG("Got image offer, protocol: " << media.protocol << " port: " << ToInt(media.port)
                                               << " fmt: " << format);
        // An image line with another protocol or first format does not end the search; a later one
        // may still qualify. These comparisons are case-sensitive, unlike those of the rate
        // management and error correction values.
        if (media.protocol != "udptl" || media.formats.empty() || format != "t38")
            continue;

        KQ_DEBUG("T38Fax offer");
        m_version = 0;
        if (auto value = media.Find("T38FaxVersion")) {
            m_version = ToInt(*value);
            KQ_DEBUG("T38FaxVersion: " << m_version);
            if (m_version != 0)
                throw Exception("Unsupported T38FaxVersion", __FILE__, __LINE__);
        }
        m_maxBitRate = kDefaultMaxBitRate;
        if (auto value = media.Find("T38MaxBitRate")) {
            m_maxBitRate = ToInt(*value);
            KQ_DEBUG("T38MaxBitRate: " << m_maxBitRate);
        }
        struct Flag {
            const char* name;
            bool* member;
        };
        // Pairs each attribute name with the member it sets, so that the three are read alike:
        // absent is false, otherwise the number decides, with "1" giving true and "0" false.
        for (Flag flag : {Flag{"T38FaxFillBitRemoval", &m_fillBitRemoval}, Flag{"T38FaxTranscodingMMR", &m_transcodingMmr},
                          Flag{"T38FaxTranscodingJBIG", &m_transcodingJbig}}) {
            *flag.member = false;
            if (auto value = media.Find(flag.name)) {
                *flag.member = ToInt(*value) != 0;
                KQ_DEBUG(flag.name << ": " << (*flag.member ? 1 : 0));
            }
        }
        m_rateManagement = TransferredTcf;
        if (auto value = media.Find("T38FaxRateManagement")) {
            // Blanks around the value, as in "T38FaxRateManagement: localTCF", would defeat the
            // comparison. The numeric attributes need no trimming, as ToInt skips leading blanks
            // and stops after the digits.
            std::string_view trimmed = Trim(*value);
            KQ_DEBUG("T38FaxRateManagement: " << trimmed);
            if (EqualsIgnoringCase(trimmed, "localTCF"))
                m_rateManagement = LocalTcf;
            else if (EqualsIgnoringCase(trimmed, "transferredTCF"))
                m_rateManagement = TransferredTcf;
            else
                throw Exception("Unsupported T38FaxRateManagement: " + std::string(trimmed), __FILE__, __LINE__);
        }
        // When absent, the value from the initialiser list stands; the same holds for the datagram
        // size below.
        if (auto value = media.Find("T38FaxMaxBuffer")) {
            m_maxBuffer = ToInt(*value);
            KQ_DEBUG("T38FaxMaxBuffer: " << m_maxBuffer);
        }
        if (auto value = media.Find("T38FaxMaxDatagram")) {
            m_maxDatagram = ToInt(*value);
            KQ_DEBUG("T38FaxMaxDatagram: " << m_maxDatagram);
        }
        m_udpEc = UdpRedundancy;
        if (auto value = media.Find("T38FaxUdpEC")) {
            std::string_view trimmed = Trim(*value);
            KQ_DEBUG("T38FaxUdpEC: " << trimmed);
            if (EqualsIgnoringCase(trimmed, "t38UDPFEC"))
                m_udpEc = UdpFec;
            else if (EqualsIgnoringCase(trimmed, "t38UDPRedundancy"))
                m_udpEc = UdpRedundancy;
            else
                throw Exception("Unsupported T38FaxUdpEC: " + std::string(trimmed), __FILE__, __LINE__);
        }
        return;
    }
    throw NoImageOfferException("Not a t38 offer", __FILE__, __LINE__);
}

// Writes each parameter, even one at its default, so the reader does not depend on its own
// assumptions for unsaid values. The constructor can read the result back into equal parameters.
std::string FaxCap::WriteSdp(int port) const
{
    std::string text;
    text += "m=image " + std::to_string(port) + " udptl t38\r\n";
    text += "a=T38FaxVersion:" + std::to_string(m_version) + "\r\n";
    text += "a=T38MaxBitRate:" + std::to_string(m_maxBitRate) + "\r\n";
    text += std::string("a=T38FaxFillBitRemoval:") + (m_fillBitRemoval ? "1" : "0") + "\r\n";
    text += std::string("a=T38FaxTranscodingMMR:") + (m_transcodingMmr ? "1" : "0") + "\r\n";
    text += std::string("a=T38FaxTranscodingJBIG:") + (m_transcodingJbig ? "1" : "0") + "\r\n";
    // The mode is used as a truth value, which works because LocalTcf is 0 and TransferredTcf is
    // 1. The error correction below relies in the same way on UdpFec being 0.
    text += std::string("a=T38FaxRateManagement:") + (m_rateManagement ? "transferredTCF" : "localTCF") + "\r\n";
    text += "a=T38FaxMaxBuffer:" + std::to_string(m_maxBuffer) + "\r\n";
    text += "a=T38FaxMaxDatagram:" + std::to_string(m_maxDatagram) + "\r\n";
    text += std::string("a=T38FaxUdpEC:") + (m_udpEc ? "t38UDPRedundancy" : "t38UDPFEC") + "\r\n";
    return text;
}
