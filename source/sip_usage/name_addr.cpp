// A name-addr or addr-spec with header parameters.
#include "sip_usage/name_addr.h"

#include "sip_usage/sip_text.h"

namespace sipusage {

bool NameAddr::Parse(std::string_view text, NameAddr& out)
{
    out = NameAddr();
    text = Trim(text);
    if (text.empty())
        return false;
    if (text == "*") {
        out.m_wildcard = true;
        return true;
    }

    std::string_view afterUri;
    if (text.front() == '"') {
        size_t i = 1;
        bool closed = false;
        for (; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                ++i;
                continue;
            }
            if (text[i] == '"') {
                closed = true;
                break;
            }
        }
        if (!closed)
            return false;
        out.m_displayName = Unquote(text.substr(0, i + 1));
        text = Trim(text.substr(i + 1));
        if (text.empty() || text.front() != '<')
            return false;
    }

    size_t open = text.find('<');
    size_t firstSemicolon = text.find(';');
    if (open != std::string_view::npos && (firstSemicolon == std::string_view::npos || open < firstSemicolon ||
                                           text.front() == '<')) {
        std::string_view display = Trim(text.substr(0, open));
        if (!display.empty()) {
            // An unquoted display name is a run of tokens separated by blanks.
            for (char c : display)
                if (!IsTokenChar(c) && c != ' ' && c != '\t')
                    return false;
            out.m_displayName = std::string(display);
        }
        size_t close = text.find('>', open);
        if (close == std::string_view::npos)
            return false;
        if (!SipUri::Parse(text.substr(open + 1, close - open - 1), out.m_uri))
            return false;
        afterUri = text.substr(close + 1);
    } else {
        // addr-spec form: the URI ends at the first ';' (URI parameters would be
        // ambiguous, RFC 3261 20.10) and may not carry headers.
        std::string_view uri = text.substr(0, firstSemicolon);
        if (uri.find('?') != std::string_view::npos || uri.find(',') != std::string_view::npos)
            return false;
        if (!SipUri::Parse(uri, out.m_uri))
            return false;
        afterUri = firstSemicolon == std::string_view::npos ? std::string_view() : text.substr(firstSemicolon);
    }
    return ParamList::Parse(afterUri, out.m_params);
}

std::string NameAddr::Tag() const
{
    std::optional<std::string> tag = m_params.Get("tag");
    return tag ? *tag : std::string();
}

std::string NameAddr::ToString() const
{
    if (m_wildcard)
        return "*";
    std::string out;
    if (!m_displayName.empty())
        out = QuoteIfNeeded(m_displayName) + " ";
    out += "<" + m_uri.ToString() + ">";
    out += m_params.ToString();
    return out;
}

}  // namespace sipusage
