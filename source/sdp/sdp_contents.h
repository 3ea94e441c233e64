// An SDP body (RFC 4566, the part offer and answer need): its parser, which
// refuses what it cannot read with certainty, and its writer, which puts the
// fields in the order every peer of this phone has always received them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdp/sdp_attribute.h"
#include "sdp/sdp_connection.h"
#include "sdp/sdp_medium.h"

// A plain value; no lock.
class SdpContents {
public:
    // Bounds on what a peer may send: far above any real offer, low enough
    // that reading and negotiating a hostile one costs nothing.
    static constexpr size_t kMaxBytes = 65536;       // a body larger than a SIP message carries over UDP, four times
    static constexpr size_t kMaxMedia = 16;          // media descriptions per body
    static constexpr size_t kMaxFormats = 128;       // formats per m= line: every RTP payload type once
    static constexpr size_t kMaxAttributes = 256;    // attributes per description (session or medium)
    static constexpr size_t kMaxConnections = 16;    // c= lines per media description
    static constexpr size_t kMaxTimes = 16;          // t= lines

    struct Origin {
        std::string user = "-";
        std::string sessionId = "0";
        std::string version = "0";
        std::string netType = "IN";
        std::string addrType = "IP4";
        std::string address;
    };

    SdpContents() = default;

    // Reads `size` bytes. Lines may end in CR LF or LF alone. Refused (with a
    // reason in `error`): no "v=0" first, no o= or s= line, a line that is not
    // "x=...", a port or payload type out of range, an IPv4 address that is
    // not dotted, a media description without formats, or without any
    // connection address while its port is not 0, and anything beyond the
    // bounds above.
    static std::optional<SdpContents> Parse(const char* data, size_t size, std::string* error = nullptr);

    // The body: v, o, s, c (when set), t, session attributes, then each
    // medium; every line ended by CR LF.
    std::string Encode() const;

    Origin& GetOrigin() { return m_origin; }
    const Origin& GetOrigin() const { return m_origin; }
    const std::string& SessionName() const { return m_sessionName; }
    void SetSessionName(std::string name) { m_sessionName = std::move(name); }
    // The session-level connection; empty address when the body has none.
    const std::optional<SdpConnection>& Connection() const { return m_connection; }
    void SetConnection(SdpConnection connection) { m_connection = std::move(connection); }
    const std::vector<SdpAttribute>& Attributes() const { return m_attributes; }
    std::vector<SdpMedium>& Media() { return m_media; }
    const std::vector<SdpMedium>& Media() const { return m_media; }
    void AddMedium(SdpMedium medium) { m_media.push_back(std::move(medium)); }
    // The first media description of exactly that name, or null.
    const SdpMedium* FindMedium(std::string_view name) const;

private:
    Origin m_origin;
    std::string m_sessionName = "-";
    std::optional<SdpConnection> m_connection;
    std::vector<std::pair<std::string, std::string>> m_times{{"0", "0"}};
    std::vector<SdpAttribute> m_attributes;
    std::vector<SdpMedium> m_media;
};
