// A SIP request or response: parsing, header access and encoding.
#include "sip_usage/sip_message.h"

#include <cctype>

#include "sip_usage/sip_text.h"
#include "sip_usage/token_params.h"

namespace sipusage {

namespace {

struct CompactName {
    char compact;
    const char* full;
};

// RFC 3261 7.3.3 and the extensions that define compact forms.
constexpr CompactName kCompactNames[] = {
    {'a', "Accept-Contact"}, {'b', "Referred-By"},   {'c', "Content-Type"},  {'d', "Request-Disposition"},
    {'e', "Content-Encoding"}, {'f', "From"},        {'i', "Call-ID"},       {'j', "Reject-Contact"},
    {'k', "Supported"},      {'l', "Content-Length"}, {'m', "Contact"},       {'n', "Identity-Info"},
    {'o', "Event"},          {'r', "Refer-To"},      {'s', "Subject"},       {'t', "To"},
    {'u', "Allow-Events"},   {'v', "Via"},           {'x', "Session-Expires"}, {'y', "Identity"},
};

// Headers whose value is a comma-separated list (RFC 3261 7.3.1).
bool IsListHeader(std::string_view name)
{
    static const char* const kList[] = {"Via", "Contact", "Route", "Record-Route", "Allow", "Supported", "Require",
                                        "Proxy-Require", "Unsupported", "Allow-Events", "Accept", "Accept-Encoding",
                                        "Accept-Language", "Content-Encoding", "Content-Language", "In-Reply-To",
                                        "Path", "Service-Route"};
    for (const char* list : kList)
        if (EqualsNoCase(name, list))
            return true;
    return false;
}

bool SameHeader(std::string_view stored, std::string_view wanted)
{
    return EqualsNoCase(stored, SipMessage::CanonicalName(wanted));
}

bool ParseStartLine(std::string_view line, SipMessage& message, std::string& error)
{
    size_t first = line.find(' ');
    if (first == std::string_view::npos) {
        error = "start line without blanks";
        return false;
    }
    std::string_view head = line.substr(0, first);
    if (head.size() > 4 && EqualsNoCase(head.substr(0, 4), "SIP/")) {
        std::string_view rest = line.substr(first + 1);
        size_t second = rest.find(' ');
        std::string_view code = rest.substr(0, second);
        std::optional<uint32_t> status = ParseDecimal(code, 699, 3);
        if (code.size() != 3 || !status || *status < 100) {
            error = "bad status code";
            return false;
        }
        std::string_view reason = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
        message = SipMessage::MakeResponse(static_cast<int>(*status), reason);
        return true;
    }
    if (!IsToken(head)) {
        error = "method is not a token";
        return false;
    }
    std::string_view rest = line.substr(first + 1);
    size_t second = rest.rfind(' ');
    if (second == std::string_view::npos || second == 0) {
        error = "request line without version";
        return false;
    }
    std::string_view uri = rest.substr(0, second);
    std::string_view version = rest.substr(second + 1);
    if (uri.empty() || uri.find(' ') != std::string_view::npos || uri.find('\t') != std::string_view::npos) {
        error = "request URI with blanks";
        return false;
    }
    if (version.size() < 5 || !EqualsNoCase(version.substr(0, 4), "SIP/")) {
        error = "bad version";
        return false;
    }
    message = SipMessage::MakeRequest(head, uri);
    return true;
}

// True when every NUL of a header field is escaped by a quoted pair inside a
// quoted string (RFC 3261 25.1) and every CR ends one of its lines.
bool ControlCharactersAllowed(std::string_view field)
{
    bool quoted = false;
    for (size_t k = 0; k < field.size(); ++k) {
        char c = field[k];
        bool next = k + 1 < field.size();
        if (c == '\r' && next && field[k + 1] == '\n') {
            ++k;
            continue;
        }
        if (quoted && c == '\\' && next && field[k + 1] != '\r' && field[k + 1] != '\n') {
            ++k;
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        else if (c == '\0' || c == '\r')
            return false;
    }
    return true;
}

}  // namespace

std::string_view SipMessage::CanonicalName(std::string_view name)
{
    if (name.size() == 1) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
        for (const CompactName& entry : kCompactNames)
            if (entry.compact == c)
                return entry.full;
    }
    return name;
}

SipMessage SipMessage::MakeRequest(std::string_view method, std::string_view requestUri)
{
    SipMessage message;
    message.m_isRequest = true;
    message.m_method = std::string(method);
    message.m_requestUri = std::string(requestUri);
    return message;
}

SipMessage SipMessage::MakeResponse(int statusCode, std::string_view reason)
{
    SipMessage message;
    message.m_isRequest = false;
    message.m_statusCode = statusCode;
    message.m_reason = std::string(reason);
    return message;
}

void SipMessage::SetStatus(int code, std::string_view reason)
{
    m_statusCode = code;
    m_reason = std::string(reason);
}

std::unique_ptr<SipMessage> SipMessage::Parse(const char* data, size_t size, std::string* error)
{
    std::string why;
    auto fail = [&](const char* reason) -> std::unique_ptr<SipMessage> {
        if (error)
            *error = reason;
        return nullptr;
    };
    if (!data || size == 0)
        return fail("empty");
    if (size > kMaxMessageSize)
        return fail("too large");
    std::string_view text(data, size);

    // Leading blank lines are allowed before the start line (RFC 3261 7.5).
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n'))
        ++pos;

    // The end of the header section: the first empty line.
    size_t headerEnd = std::string_view::npos;
    size_t bodyStart = 0;
    for (size_t i = pos; i < text.size(); ++i) {
        if (text[i] != '\n')
            continue;
        size_t next = i + 1;
        if (next < text.size() && text[next] == '\n') {
            headerEnd = i;
            bodyStart = next + 1;
            break;
        }
        if (next + 1 < text.size() && text[next] == '\r' && text[next + 1] == '\n') {
            headerEnd = i;
            bodyStart = next + 2;
            break;
        }
        if (next == text.size()) {
            // The message ends right after a line: no body and no blank line.
            break;
        }
    }
    if (headerEnd == std::string_view::npos)
        return fail("no end of header section");

    // Split the header section into lines, joining continuation lines.
    std::vector<std::string> lines;
    size_t lineStart = pos;
    size_t fieldStart = pos;  // the first line of the field the line belongs to
    while (lineStart <= headerEnd) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos || lineEnd > headerEnd)
            lineEnd = headerEnd;
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        bool continuation = !line.empty() && (line.front() == ' ' || line.front() == '\t');
        if (!continuation)
            fieldStart = lineStart;
        // Rare enough to look at the whole field again: a quoted string may
        // have begun on an earlier line.
        if ((line.find('\0') != std::string_view::npos || line.find('\r') != std::string_view::npos) &&
            !ControlCharactersAllowed(text.substr(fieldStart, lineStart - fieldStart + line.size())))
            return fail("control character in header section");
        if (continuation) {
            if (lines.size() < 2)
                return fail("continuation of the start line");
            lines.back().push_back(' ');
            lines.back().append(Trim(line));
        } else {
            lines.emplace_back(line);
        }
        lineStart = lineEnd + 1;
    }
    if (lines.empty())
        return fail("no start line");

    auto message = std::make_unique<SipMessage>();
    if (!ParseStartLine(lines.front(), *message, why))
        return fail("bad start line");
    if (message->m_isRequest) {
        std::string_view line = lines.front();
        message->m_version = std::string(line.substr(line.rfind(' ') + 1));
    } else {
        message->m_version = std::string(lines.front().substr(0, lines.front().find(' ')));
    }

    // One field more than the limit may be a Content-Length (see below).
    if (lines.size() - 1 > kMaxHeaderFields + 1)
        return fail("too many header fields");
    size_t contentLengths = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return fail("header field without colon");
        std::string_view name = Trim(line.substr(0, colon));
        if (!IsToken(name))
            return fail("header name is not a token");
        message->m_headers.push_back(
            HeaderField{std::string(CanonicalName(name)), std::string(Trim(line.substr(colon + 1)))});
        contentLengths += EqualsNoCase(message->m_headers.back().name, "Content-Length");
    }
    // Encoding drops every Content-Length and writes one of its own: the
    // limits hold for the message as it would be written again, so that
    // whatever is read here also reads back once encoded (a message of 256
    // fields without Content-Length becomes 257 fields; compact names grow).
    if (message->m_headers.size() - (contentLengths > 0 ? 1 : 0) > kMaxHeaderFields)
        return fail("too many header fields");

    std::string_view body = text.substr(bodyStart);
    if (const std::string* length = message->Header("Content-Length")) {
        std::optional<uint32_t> value = ParseDecimal(*length, kMaxMessageSize, 6);
        if (!value)
            return fail("bad Content-Length");
        if (*value > body.size())
            return fail("body shorter than Content-Length");
        body = body.substr(0, *value);
    }
    message->m_body = std::string(body);
    message->UpdateContentType();
    if (message->EncodedSize() > kMaxMessageSize)
        return fail("too large once encoded");
    return message;
}

bool SipMessage::GetRequestUri(SipUri& out) const
{
    return m_isRequest && SipUri::Parse(m_requestUri, out);
}

const std::string* SipMessage::Header(std::string_view name) const
{
    for (const HeaderField& field : m_headers)
        if (SameHeader(field.name, name))
            return &field.value;
    return nullptr;
}

std::vector<std::string> SipMessage::HeaderValues(std::string_view name) const
{
    std::vector<std::string> values;
    bool list = IsListHeader(CanonicalName(name));
    for (const HeaderField& field : m_headers) {
        if (!SameHeader(field.name, name))
            continue;
        if (!list) {
            values.push_back(field.value);
            continue;
        }
        for (std::string_view part : SplitOutsideQuotes(field.value, ',')) {
            part = Trim(part);
            if (!part.empty())
                values.emplace_back(part);
        }
    }
    return values;
}

void SipMessage::AddHeader(std::string_view name, std::string_view value)
{
    m_headers.push_back(HeaderField{std::string(CanonicalName(name)), std::string(value)});
    if (SameHeader(name, "Content-Type"))
        UpdateContentType();
}

void SipMessage::PrependHeader(std::string_view name, std::string_view value)
{
    m_headers.insert(m_headers.begin(), HeaderField{std::string(CanonicalName(name)), std::string(value)});
    if (SameHeader(name, "Content-Type"))
        UpdateContentType();
}

void SipMessage::SetHeader(std::string_view name, std::string_view value)
{
    RemoveHeader(name);
    AddHeader(name, value);
}

void SipMessage::RemoveHeader(std::string_view name)
{
    for (auto it = m_headers.begin(); it != m_headers.end();) {
        if (SameHeader(it->name, name))
            it = m_headers.erase(it);
        else
            ++it;
    }
    if (SameHeader(name, "Content-Type"))
        UpdateContentType();
}

std::string SipMessage::CallId() const
{
    const std::string* value = Header("Call-ID");
    return value ? *value : std::string();
}

bool SipMessage::GetFrom(NameAddr& out) const
{
    const std::string* value = Header("From");
    return value && NameAddr::Parse(*value, out) && !out.IsWildcard();
}

bool SipMessage::GetTo(NameAddr& out) const
{
    const std::string* value = Header("To");
    return value && NameAddr::Parse(*value, out) && !out.IsWildcard();
}

bool SipMessage::GetCSeq(uint32_t& number, std::string& method) const
{
    const std::string* value = Header("CSeq");
    if (!value)
        return false;
    std::string_view text = Trim(*value);
    size_t blank = text.find_first_of(" \t");
    if (blank == std::string_view::npos)
        return false;
    std::optional<uint32_t> parsed = ParseDecimal(text.substr(0, blank), 0x7fffffffu, 10);
    std::string_view name = Trim(text.substr(blank));
    if (!parsed || !IsToken(name))
        return false;
    number = *parsed;
    method = std::string(name);
    return true;
}

bool SipMessage::GetTopVia(ViaHeader& out) const
{
    std::vector<std::string> vias = HeaderValues("Via");
    return !vias.empty() && ViaHeader::Parse(vias.front(), out);
}

bool SipMessage::SetTopViaSentBy(const std::string& host, uint16_t port)
{
    for (HeaderField& field : m_headers) {
        if (!SameHeader(field.name, "Via"))
            continue;
        std::vector<std::string_view> parts = SplitOutsideQuotes(field.value, ',');
        if (parts.empty())
            return false;
        ViaHeader via;
        if (!ViaHeader::Parse(Trim(parts.front()), via))
            return false;
        std::string value = via.Protocol() + "/" + via.Transport() + " " +
                            (host.find(':') != std::string::npos ? "[" + host + "]" : host);
        if (port != 0)
            value += ":" + std::to_string(port);
        value += via.Params().ToString();
        for (size_t i = 1; i < parts.size(); ++i)
            value += ", " + std::string(Trim(parts[i]));
        field.value = value;
        return true;
    }
    return false;
}

std::vector<NameAddr> SipMessage::Contacts() const
{
    std::vector<NameAddr> contacts;
    for (const std::string& value : HeaderValues("Contact")) {
        NameAddr contact;
        if (NameAddr::Parse(value, contact))
            contacts.push_back(std::move(contact));
    }
    return contacts;
}

std::optional<uint32_t> SipMessage::Expires() const
{
    const std::string* value = Header("Expires");
    if (!value)
        return std::nullopt;
    return ParseDecimal(Trim(*value), 0xffffffffu, 10);
}

std::optional<uint32_t> SipMessage::MaxForwards() const
{
    const std::string* value = Header("Max-Forwards");
    if (!value)
        return std::nullopt;
    return ParseDecimal(Trim(*value), 255, 3);
}

std::string SipMessage::FromTag() const
{
    NameAddr from;
    return GetFrom(from) ? from.Tag() : std::string();
}

std::string SipMessage::ToTag() const
{
    NameAddr to;
    return GetTo(to) ? to.Tag() : std::string();
}

void SipMessage::SetBody(std::string_view contentType, std::string_view body)
{
    RemoveHeader("Content-Type");
    if (!contentType.empty())
        AddHeader("Content-Type", contentType);
    m_body = std::string(body);
}

void SipMessage::ClearBody()
{
    RemoveHeader("Content-Type");
    m_body.clear();
}

void SipMessage::UpdateContentType()
{
    m_contentType.clear();
    const std::string* value = Header("Content-Type");
    TokenParams parsed;
    if (value && TokenParams::Parse(*value, parsed)) {
        std::string type = ToLower(parsed.Value());
        std::string compact;
        for (char c : type)
            if (c != ' ' && c != '\t')
                compact.push_back(c);
        m_contentType = compact;
    }
}

std::string SipMessage::Encode() const
{
    std::string out;
    if (m_isRequest)
        out = m_method + " " + m_requestUri + " " + m_version + "\r\n";
    else
        out = m_version + " " + std::to_string(m_statusCode) + " " + m_reason + "\r\n";
    return out + EncodeHeadersAndBody();
}

size_t SipMessage::EncodedSize() const
{
    size_t size = 0;
    if (m_isRequest)
        size = m_method.size() + 1 + m_requestUri.size() + 1 + m_version.size() + 2;
    else
        size = m_version.size() + 1 + std::to_string(m_statusCode).size() + 1 + m_reason.size() + 2;
    for (const HeaderField& field : m_headers)
        if (!EqualsNoCase(field.name, "Content-Length"))
            size += field.name.size() + 2 + field.value.size() + 2;
    return size + std::string_view("Content-Length: ").size() + std::to_string(m_body.size()).size() + 4 +
           m_body.size();
}

std::string SipMessage::EncodeHeadersAndBody() const
{
    std::string out;
    out.reserve(512 + m_body.size());
    for (const HeaderField& field : m_headers) {
        if (EqualsNoCase(field.name, "Content-Length"))
            continue;
        out += field.name + ": " + field.value + "\r\n";
    }
    out += "Content-Length: " + std::to_string(m_body.size()) + "\r\n\r\n";
    out += m_body;
    return out;
}

std::string SipMessage::Brief() const
{
    if (m_isRequest)
        return m_method + " " + m_requestUri;
    uint32_t number = 0;
    std::string method;
    GetCSeq(number, method);
    return std::to_string(m_statusCode) + " " + m_reason + " (" + method + ")";
}

}  // namespace sipusage
