// A SIP request or response as the usage layer and its users see it:
// start line, header fields in order, and the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sip_usage/name_addr.h"
#include "sip_usage/transport_tuple.h"
#include "sip_usage/via_header.h"

namespace sipusage {

// A value type. Messages handed to handlers are complete copies, so a handler
// may keep one beyond its call; a message is not shared between threads
// unless copied.
class SipMessage {
public:
    struct HeaderField {
        std::string name;   // as written, compact forms expanded to the full name
        std::string value;  // trimmed, continuation lines joined with one blank
    };

    // Largest message the parser accepts (a datagram holds at most 64 KiB).
    static constexpr size_t kMaxMessageSize = 65535;
    // More header fields than this is treated as an attack, not a message.
    // Both limits hold for the message as Encode writes it (with its one
    // Content-Length), so that what Parse accepts reads back once encoded.
    static constexpr size_t kMaxHeaderFields = 256;

    // Parses one complete message of `size` bytes. Null when the bytes are not
    // a message; `error` then says why. A Content-Length larger than what
    // follows the header section fails; a smaller one cuts the body.
    static std::unique_ptr<SipMessage> Parse(const char* data, size_t size, std::string* error = nullptr);

    static SipMessage MakeRequest(std::string_view method, std::string_view requestUri);
    static SipMessage MakeResponse(int statusCode, std::string_view reason);

    bool IsRequest() const { return m_isRequest; }
    bool IsResponse() const { return !m_isRequest; }
    const std::string& Method() const { return m_method; }  // requests only
    const std::string& RequestUriText() const { return m_requestUri; }
    bool GetRequestUri(SipUri& out) const;
    const std::string& Version() const { return m_version; }
    int StatusCode() const { return m_statusCode; }  // responses only
    const std::string& Reason() const { return m_reason; }
    void SetRequestUri(std::string_view uri) { m_requestUri = std::string(uri); }
    void SetStatus(int code, std::string_view reason);

    // Header access by name; compact names ("i", "m", "v", ...) and case are
    // ignored when looking up.
    const std::vector<HeaderField>& Headers() const { return m_headers; }
    const std::string* Header(std::string_view name) const;  // first occurrence
    bool HasHeader(std::string_view name) const { return Header(name) != nullptr; }
    // Every value of the header; list headers (Via, Contact, Route, Allow, ...)
    // are also split at their commas.
    std::vector<std::string> HeaderValues(std::string_view name) const;
    void AddHeader(std::string_view name, std::string_view value);
    void PrependHeader(std::string_view name, std::string_view value);
    void SetHeader(std::string_view name, std::string_view value);  // replaces every occurrence
    void RemoveHeader(std::string_view name);

    // Typed reads; each returns false (or an empty value) when the header is
    // missing or does not parse.
    std::string CallId() const;
    bool GetFrom(NameAddr& out) const;
    bool GetTo(NameAddr& out) const;
    bool GetCSeq(uint32_t& number, std::string& method) const;
    bool GetTopVia(ViaHeader& out) const;
    // Writes `host` and `port` (0: none) as the sent-by of the topmost Via,
    // keeping its protocol and parameters; false without a readable Via.
    bool SetTopViaSentBy(const std::string& host, uint16_t port);
    std::vector<NameAddr> Contacts() const;  // entries that do not parse are left out
    std::optional<uint32_t> Expires() const;
    std::optional<uint32_t> MaxForwards() const;
    std::string FromTag() const;
    std::string ToTag() const;

    const std::string& ContentType() const { return m_contentType; }  // "type/subtype" in lower case, no parameters
    const std::string& Body() const { return m_body; }
    void SetBody(std::string_view contentType, std::string_view body);
    void ClearBody();

    // The whole message with a Content-Length that fits the body.
    std::string Encode() const;
    // The same without the start line (what follows the Via libre writes).
    std::string EncodeHeadersAndBody() const;
    // The size of what Encode returns, without writing it.
    size_t EncodedSize() const;
    // "INVITE sip:bob@example.com" or "200 OK (INVITE)", for log lines.
    std::string Brief() const;

    // Where the message came from and arrived on; set by the layer for
    // received messages, empty for messages built here.
    const TransportTuple& Source() const { return m_source; }
    const TransportTuple& Destination() const { return m_destination; }
    void SetSource(const TransportTuple& tuple) { m_source = tuple; }
    void SetDestination(const TransportTuple& tuple) { m_destination = tuple; }

    // Responses the layer made up itself (a timeout, a transport or TLS
    // failure) rather than received; the reason phrase says what happened.
    bool IsLocal() const { return m_local; }
    void SetLocal(bool local) { m_local = local; }

    // The full name of a compact header name ("v" gives "Via"); other names unchanged.
    static std::string_view CanonicalName(std::string_view name);

private:
    void UpdateContentType();

    bool m_isRequest = true;
    std::string m_method;
    std::string m_requestUri;
    std::string m_version = "SIP/2.0";
    int m_statusCode = 0;
    std::string m_reason;
    std::vector<HeaderField> m_headers;
    std::string m_body;
    std::string m_contentType;
    TransportTuple m_source;
    TransportTuple m_destination;
    bool m_local = false;
};

}  // namespace sipusage
