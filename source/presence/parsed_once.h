// The fields of a received body, read from its text on first access: the
// bodies are parsed lazily, and a text that does not read fails every access
// the same way.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/parse_exception.h"

// Belongs to one body object; not shared between threads.
template <class Fields>
class ParsedOnce {
public:
    ParsedOnce() = default;
    // Already known fields (a body made here, not read).
    explicit ParsedOnce(Fields fields) : m_fields(std::move(fields)) {}

    // The fields `parse` reads, read once; a ParseException it throws is kept
    // and thrown again, with the same text, by every later call.
    template <class Parse>
    const Fields& Get(Parse&& parse) const
    {
        if (m_error)
            throw ParseException(*m_error, __FILE__, __LINE__);
        if (!m_fields) {
            try {
                m_fields = parse();
            } catch (const ParseException& e) {
                m_error = e.what();
                throw;
            }
        }
        return *m_fields;
    }

private:
    mutable std::optional<Fields> m_fields;
    mutable std::optional<std::string> m_error;
};
