// The ";name=value" parameters of SIP URIs and header fields.
#include "sip_usage/param_list.h"

#include "sip_usage/sip_text.h"

namespace sipusage {

namespace {

bool IsParamNameChar(char c)
{
    // Tokens, plus the characters URI parameter names may carry.
    return IsTokenChar(c) || c == '[' || c == ']' || c == '/' || c == ':' || c == '&' || c == '$';
}

}  // namespace

bool ParamList::Parse(std::string_view text, ParamList& out)
{
    out.m_params.clear();
    text = Trim(text);
    if (text.empty())
        return true;
    if (text.front() != ';')
        return false;
    std::vector<std::string_view> pieces = SplitOutsideQuotes(text.substr(1), ';');
    for (std::string_view piece : pieces) {
        piece = Trim(piece);
        if (piece.empty())
            return false;
        Param param;
        size_t equals = piece.find('=');
        std::string_view name = Trim(piece.substr(0, equals));
        if (name.empty())
            return false;
        for (char c : name)
            if (!IsParamNameChar(c))
                return false;
        param.name = std::string(name);
        if (equals != std::string_view::npos) {
            std::string_view value = Trim(piece.substr(equals + 1));
            if (!value.empty() && value.front() == '"') {
                if (value.size() < 2 || value.back() != '"')
                    return false;
            } else {
                for (char c : value)
                    if (c == ' ' || c == '\t' || c == '"' || c == '<' || c == '>' || c == ',')
                        return false;
            }
            param.value = std::string(value);
            param.hasValue = true;
        }
        out.m_params.push_back(std::move(param));
    }
    return true;
}

const ParamList::Param* ParamList::Find(std::string_view name) const
{
    for (const Param& p : m_params)
        if (EqualsNoCase(p.name, name))
            return &p;
    return nullptr;
}

std::optional<std::string> ParamList::Get(std::string_view name) const
{
    const Param* p = Find(name);
    if (!p)
        return std::nullopt;
    return p->value;
}

void ParamList::Set(std::string_view name, std::string_view value)
{
    for (Param& p : m_params)
        if (EqualsNoCase(p.name, name)) {
            p.value = std::string(value);
            p.hasValue = true;
            return;
        }
    m_params.push_back(Param{std::string(name), std::string(value), true});
}

void ParamList::SetFlag(std::string_view name)
{
    for (Param& p : m_params)
        if (EqualsNoCase(p.name, name)) {
            p.value.clear();
            p.hasValue = false;
            return;
        }
    m_params.push_back(Param{std::string(name), std::string(), false});
}

void ParamList::Remove(std::string_view name)
{
    for (auto it = m_params.begin(); it != m_params.end();) {
        if (EqualsNoCase(it->name, name))
            it = m_params.erase(it);
        else
            ++it;
    }
}

std::string ParamList::ToString() const
{
    std::string out;
    for (const Param& p : m_params) {
        out.push_back(';');
        out.append(p.name);
        if (p.hasValue) {
            out.push_back('=');
            out.append(p.value);
        }
    }
    return out;
}

}  // namespace sipusage
