// A header value made of one leading value and parameters.
#include "sip_usage/token_params.h"

#include "sip_usage/sip_text.h"

namespace sipusage {

bool TokenParams::Parse(std::string_view text, TokenParams& out)
{
    out = TokenParams();
    text = Trim(text);
    size_t split = text.size();
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (quoted) {
            if (text[i] == '\\' && i + 1 < text.size())
                ++i;
            else if (text[i] == '"')
                quoted = false;
        } else if (text[i] == '"') {
            quoted = true;
        } else if (text[i] == ';') {
            split = i;
            break;
        }
    }
    out.m_value = std::string(Trim(text.substr(0, split)));
    if (out.m_value.empty())
        return false;
    return ParamList::Parse(text.substr(split), out.m_params);
}

}  // namespace sipusage
