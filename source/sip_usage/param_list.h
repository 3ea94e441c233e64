// The ";name=value" parameters of SIP URIs and header fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sipusage {

// A value type; not shared between threads.
class ParamList {
public:
    struct Param {
        std::string name;
        std::string value;  // as written (quotes kept)
        bool hasValue = false;
    };

    // Parses "" or ";a=b;c;d=\"x;y\"". False when a name is not a token or a
    // quoted value is not closed.
    static bool Parse(std::string_view text, ParamList& out);

    const Param* Find(std::string_view name) const;  // names compare without case
    bool Has(std::string_view name) const { return Find(name) != nullptr; }
    // The value as written; an empty text for a parameter without value.
    std::optional<std::string> Get(std::string_view name) const;

    void Set(std::string_view name, std::string_view value);
    void SetFlag(std::string_view name);
    void Remove(std::string_view name);

    std::string ToString() const;  // ";a=b;c", empty without parameters
    bool Empty() const { return m_params.empty(); }
    const std::vector<Param>& Items() const { return m_params; }

private:
    std::vector<Param> m_params;
};

}  // namespace sipusage
