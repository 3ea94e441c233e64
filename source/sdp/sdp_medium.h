// One media description of an SDP body: its m= line, connection data and
// attributes, and the codecs its formats stand for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sdp/sdp_attribute.h"
#include "sdp/sdp_codec.h"
#include "sdp/sdp_connection.h"

// A plain value; no lock.
class SdpMedium {
public:
    SdpMedium() = default;
    SdpMedium(std::string name, uint16_t port, std::string protocol)
        : m_name(std::move(name)), m_port(port), m_protocol(std::move(protocol))
    {
    }

    const std::string& Name() const { return m_name; }
    uint16_t Port() const { return m_port; }
    // The port count after a slash ("m=audio 4000/2"); 1 when none was written.
    int PortCount() const { return m_portCount; }
    const std::string& Protocol() const { return m_protocol; }
    const std::vector<std::string>& Formats() const { return m_formats; }
    const std::vector<SdpConnection>& Connections() const { return m_connections; }
    const std::vector<SdpAttribute>& Attributes() const { return m_attributes; }

    void SetName(std::string name) { m_name = std::move(name); }
    void SetPort(uint16_t port) { m_port = port; }
    void SetPortCount(int count) { m_portCount = count; }
    void SetProtocol(std::string protocol) { m_protocol = std::move(protocol); }
    void AddFormat(std::string format) { m_formats.push_back(std::move(format)); }
    void AddConnection(SdpConnection connection) { m_connections.push_back(std::move(connection)); }
    void AddAttribute(std::string name) { m_attributes.push_back({std::move(name), {}, false}); }
    void AddAttribute(std::string name, std::string value)
    {
        m_attributes.push_back({std::move(name), std::move(value), true});
    }
    // Writes the codec: its payload type in the m= line, its rtpmap line and,
    // with parameters, its fmtp line right after.
    void AddCodec(const SdpCodec& codec);

    // Whether an attribute of that name is present (case matters, as in RFC 4566).
    bool Exists(std::string_view name) const;
    // The values of every attribute of that name, in order.
    std::vector<std::string> Values(std::string_view name) const;
    // Removes every attribute of that name; returns the index the first one had, or -1.
    int Clear(std::string_view name);
    // Puts `attribute` at `index` (clamped to the end).
    void InsertAttribute(int index, SdpAttribute attribute);

    // The formats as codecs, in m= line order: the rtpmap of each format, or
    // for a static payload type without rtpmap the name and rate RFC 3551
    // gives it; formats that are neither are left out, as are all formats of
    // a medium whose protocol is not RTP.
    std::vector<SdpCodec> Codecs() const;

    // The lines of the description, each ended by CR LF.
    void Encode(std::string& out) const;

private:
    std::string m_name;
    uint16_t m_port = 0;
    int m_portCount = 1;
    std::string m_protocol;
    std::vector<std::string> m_formats;
    std::vector<SdpConnection> m_connections;
    std::vector<SdpAttribute> m_attributes;
};
