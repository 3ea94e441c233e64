// The SDP crypto attribute of RFC 4568 with key method "inline".
#include "sdp/sdp_crypto_attr.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "core/engine_base64.h"
#include "core/log.h"

const char* const SdpCryptoAttr::CryptoSuiteText[] = {"AES_CM_128_HMAC_SHA1_32", "F8_128_HMAC_SHA1_32",
                                                      "AES_CM_128_HMAC_SHA1_80", nullptr};
const char* const SdpCryptoAttr::InlineKeyMethod = "inline";

namespace {

// The longest key lifetime: SRTP keys may protect at most 2^48 packets
// (RFC 3711 9.2), so a longer one is no lifetime this side can keep.
constexpr uint64_t kMaxLifetimeExponent = 48;

bool IsWhite(char c)
{
    return c == ' ' || c == '\t';
}

// A cursor over the attribute value; each read either advances or reports failure.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}

    bool AtEnd() const { return m_pos >= m_text.size(); }
    char Peek() const { return m_text[m_pos]; }
    void SkipWhite()
    {
        while (!AtEnd() && IsWhite(Peek()))
            ++m_pos;
    }
    // An unsigned decimal that fits a 32-bit signed integer.
    bool ReadInteger(int32_t& value)
    {
        if (AtEnd() || Peek() < '0' || Peek() > '9')
            return false;
        int64_t result = 0;
        while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
            result = result * 10 + (Peek() - '0');
            if (result > INT32_MAX)
                return false;
            ++m_pos;
        }
        value = static_cast<int32_t>(result);
        return true;
    }
    // The text up to (not including) the first of `stops`; false when none follows.
    bool ReadUntil(std::string_view stops, std::string_view& token)
    {
        const size_t end = m_text.find_first_of(stops, m_pos);
        if (end == std::string_view::npos)
            return false;
        token = m_text.substr(m_pos, end - m_pos);
        m_pos = end;
        return true;
    }
    // The text up to the first of `stops` or the end.
    std::string_view ReadToken(std::string_view stops)
    {
        size_t end = m_text.find_first_of(stops, m_pos);
        if (end == std::string_view::npos)
            end = m_text.size();
        std::string_view token = m_text.substr(m_pos, end - m_pos);
        m_pos = end;
        return token;
    }
    void Skip() { ++m_pos; }

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

bool LifetimeAllowed(std::string_view lifetime)
{
    const bool powerOfTwo = lifetime.substr(0, 2) == "2^";
    const std::string_view digits = powerOfTwo ? lifetime.substr(2) : lifetime;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const uint64_t limit = powerOfTwo ? kMaxLifetimeExponent : (uint64_t{1} << kMaxLifetimeExponent);
    uint64_t value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > limit)
            return false;
    }
    return true;
}

bool ReadKeyInfoTail(Cursor& cursor)
{
    // RFC 4568 6.1: key-salt ["|" lifetime] ["|" mki-value ":" mki-length].
    bool lifetimeSeen = false;
    while (!cursor.AtEnd() && cursor.Peek() == '|') {
        cursor.Skip();
        const std::string_view part = cursor.ReadToken(" |;");
        if (part.find(':') != std::string_view::npos) {
            // Our transmitter writes no MKI and its receiver expects none: a
            // peer that puts one into every packet would fail authentication
            // on each, leaving a connected call silent.
            KQ_DEBUG("MKI not supported");
            return false;
        }
        if (lifetimeSeen) {
            KQ_DEBUG("more than one lifetime");
            return false;
        }
        lifetimeSeen = true;
        if (!LifetimeAllowed(part)) {
            KQ_DEBUG("lifetime not allowed: " << part);
            return false;
        }
    }
    return true;
}

}  // namespace

SdpCryptoAttr::SdpCryptoAttr(int32_t tag, int32_t suite, const uint8_t* key) : m_valid(key != nullptr), m_tag(tag), m_suite(suite)
{
    if (key)
        std::memcpy(m_key.data(), key, kKeyLength);
}

SdpCryptoAttr::SdpCryptoAttr(std::string_view value)
{
    Parse(value);
}

SdpCryptoAttr::~SdpCryptoAttr()
{
    // The master key should not outlive its attribute in freed memory.
    std::fill(m_key.begin(), m_key.end(), uint8_t{0});
}

int SdpCryptoAttr::GetTagLength() const
{
    switch (m_suite) {
    case AES_CM_128_HMAC_SHA1_32: return 4;
    case AES_CM_128_HMAC_SHA1_80: return 10;
    default: return 0;
    }
}

bool SdpCryptoAttr::Parse(std::string_view value)
{
    m_valid = false;
    Cursor cursor(value);

    cursor.SkipWhite();
    if (!cursor.AtEnd() && (cursor.Peek() < '0' || cursor.Peek() > '9')) {
        KQ_DEBUG("no Tag");
        return false;
    }
    int32_t tag = 0;
    if (!cursor.ReadInteger(tag)) {
        KQ_DEBUG("parse failed");
        return false;
    }
    cursor.SkipWhite();
    if (cursor.AtEnd()) {
        KQ_DEBUG("no Suite");
        return false;
    }
    std::string_view suiteName;
    if (!cursor.ReadUntil(" ", suiteName)) {
        KQ_DEBUG("no Suite");
        return false;
    }
    int32_t suite = -1;
    for (int32_t i = 0; CryptoSuiteText[i]; ++i) {
        if (suiteName == CryptoSuiteText[i]) {
            suite = i;
            break;
        }
    }
    if (suite < 0) {
        KQ_DEBUG("unknown suite " << suiteName);
        return false;
    }
    cursor.SkipWhite();
    std::string_view method;
    if (!cursor.ReadUntil(":", method)) {
        KQ_DEBUG("no key method");
        return false;
    }
    if (method != InlineKeyMethod) {
        KQ_DEBUG("unknown key method " << method);
        return false;
    }
    cursor.Skip();
    const std::string_view keyText = cursor.ReadToken(" |");
    if (keyText.empty()) {
        KQ_DEBUG("no key");
        return false;
    }
    const auto key = DecodeBase64(keyText);
    if (!key) {
        KQ_DEBUG("parse failed");
        return false;
    }
    if (key->size() != static_cast<size_t>(kKeyLength)) {
        KQ_DEBUG("unsupported key size " << key->size());
        return false;
    }
    if (!ReadKeyInfoTail(cursor))
        return false;
    m_tag = tag;
    m_suite = suite;
    std::copy(key->begin(), key->end(), m_key.begin());
    m_valid = true;
    return true;
}

std::string SdpCryptoAttr::Format() const
{
    if (!m_valid || m_suite < 0 || m_suite > AES_CM_128_HMAC_SHA1_80)
        return {};
    std::string out = std::to_string(m_tag);
    out += ' ';
    out += CryptoSuiteText[m_suite];
    out += ' ';
    out += InlineKeyMethod;
    out += ':';
    out += EncodeBase64(m_key.data(), m_key.size());
    if (m_hasLifetime) {
        out += '|';
        if (m_lifetimePowerOfTwo)
            out += "2^";
        out += std::to_string(m_lifetime);
    }
    if (m_hasMki) {
        out += '|';
        out += std::to_string(m_mkiValue);
        out += ':';
        out += std::to_string(m_mkiLength);
    }
    return out;
}
