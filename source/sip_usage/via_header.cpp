// One Via header field value.
#include "sip_usage/via_header.h"

#include <cctype>

#include "sip_usage/sip_text.h"
#include "sip_usage/sip_uri.h"

namespace sipusage {

bool ViaHeader::Parse(std::string_view text, ViaHeader& out)
{
    out = ViaHeader();
    text = Trim(text);
    // sent-protocol: name "/" version "/" transport, with optional blanks around the slashes.
    std::string compact;
    size_t i = 0;
    int slashes = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\t') {
            if (slashes == 2 && !compact.empty() && compact.back() != '/')
                break;
            continue;
        }
        if (c == '/') {
            ++slashes;
            if (slashes > 2)
                return false;
        } else if (!IsTokenChar(c)) {
            return false;
        }
        compact.push_back(c);
    }
    if (slashes != 2)
        return false;
    size_t last = compact.rfind('/');
    out.m_protocol = compact.substr(0, last);
    out.m_transport = compact.substr(last + 1);
    if (out.m_protocol.empty() || out.m_transport.empty() || out.m_protocol.front() == '/' ||
        out.m_protocol.back() == '/')
        return false;
    for (char& c : out.m_transport)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    std::string_view rest = Trim(text.substr(i));
    size_t semicolon = rest.find(';');
    std::string_view sentBy = Trim(rest.substr(0, semicolon));
    if (sentBy.empty())
        return false;
    // Reuse the URI host and port rules for sent-by.
    SipUri uri;
    if (!SipUri::Parse(std::string("sip:") + std::string(sentBy), uri) || !uri.User().empty() ||
        !uri.Params().Empty() || !uri.Headers().empty())
        return false;
    out.m_host = uri.Host();
    out.m_port = uri.Port();
    if (semicolon != std::string_view::npos)
        return ParamList::Parse(rest.substr(semicolon), out.m_params);
    return true;
}

std::string ViaHeader::Branch() const
{
    std::optional<std::string> branch = m_params.Get("branch");
    return branch ? *branch : std::string();
}

uint32_t ViaHeader::Rport() const
{
    std::optional<std::string> rport = m_params.Get("rport");
    if (!rport || rport->empty())
        return 0;
    std::optional<uint32_t> value = ParseDecimal(*rport, 65535, 5);
    return value ? *value : 0;
}

std::string ViaHeader::Received() const
{
    std::optional<std::string> received = m_params.Get("received");
    return received ? *received : std::string();
}

}  // namespace sipusage
