// One SDP crypto attribute (SDES, key method "inline") with its master key and salt.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// A plain value; no lock. The key never reaches a log line.
class SdpCryptoAttr {
public:
    // 16 bytes of master key followed by 14 bytes of master salt.
    static constexpr int kKeyLength = 30;
    using Key = std::array<uint8_t, kKeyLength>;

    enum Suite : int32_t {
        AES_CM_128_HMAC_SHA1_32 = 0,
        F8_128_HMAC_SHA1_32 = 1,
        AES_CM_128_HMAC_SHA1_80 = 2,
    };
    // Suite names by index, ended by a null entry.
    static const char* const CryptoSuiteText[];
    static const char* const InlineKeyMethod;

    SdpCryptoAttr() = default;
    SdpCryptoAttr(int32_t tag, int32_t suite, const uint8_t* key);
    explicit SdpCryptoAttr(std::string_view value);
    SdpCryptoAttr(const SdpCryptoAttr&) = default;
    SdpCryptoAttr& operator=(const SdpCryptoAttr&) = default;
    virtual ~SdpCryptoAttr();

    // Reads an attribute value (what follows "a=crypto:"); true when usable.
    // A lifetime above 2^48 or any MKI (which our SRTP does not carry) makes
    // the line unusable (RFC 4568 6.1); an allowed lifetime and session
    // parameters are ignored.
    bool Parse(std::string_view value);
    // The attribute value; empty when not valid.
    std::string Format() const;

    bool IsValid() const { return m_valid; }
    int32_t GetTag() const { return m_tag; }
    int32_t GetSuite() const { return m_suite; }
    const Key& GetKey() const { return m_key; }
    // The SRTP authentication tag bytes of the suite: 4, 10, or 0 for a suite
    // this side cannot protect with.
    int GetTagLength() const;

private:
    bool m_valid = false;
    int32_t m_tag = 0;
    int32_t m_suite = 0;
    Key m_key{};
    bool m_hasLifetime = false;
    bool m_lifetimePowerOfTwo = false;
    int32_t m_lifetime = 0;
    bool m_hasMki = false;
    int32_t m_mkiValue = 0;
    int32_t m_mkiLength = 0;
};
