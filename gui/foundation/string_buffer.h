// The UTF-8 bytes of a text, kept alive for one engine call.
#pragma once

#include <wx/string.h>

#include <string>

#include "foundation/utf8.h"

// A value on the caller's stack; any thread.
class CStringBuffer {
public:
    explicit CStringBuffer(const wxString& text) : m_bytes(ToUtf8(text)) {}
    // Another character conversion, for the few callers that name one.
    CStringBuffer(const wxString& text, const wxMBConv& conversion)
    {
        const wxScopedCharBuffer bytes = text.mb_str(conversion);
        m_bytes.assign(bytes.data(), bytes.length());
    }

    const char* GetData() const { return m_bytes.c_str(); }
    size_t GetLength() const { return m_bytes.size(); }

private:
    std::string m_bytes;
};
