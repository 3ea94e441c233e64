// The KPML response document of RFC 4730: its writer.
#include "presence/kpml_response_contents.h"

#include <utility>

namespace {

// Turns one report into a KPML response document. A constructor fixes the code, text, digits and
// tag, and Encode writes them as attributes of a single element without content, leaving out
// digits and tag when they are empty. The stored strings stay raw; Encode passes them through
// Escaped as it writes, so the getters return what the constructor was given.
const char* const kCrlf = "\r\n";
// Every attribute line of the document is indented so.
const char* const kIndent = "      ";

// A subscriber's tag comes back in our reports: it must not be able to end the attribute or add markup.
std::string Escaped(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    // One pass over the input, so the ampersand of an inserted entity is not escaped again: a<b
    // becomes a&lt;b.
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

const std::string& KpmlResponseContents::StaticType()
{
    static const std::string type = "application/kpml-response+xml";
    return type;
}

KpmlResponseContents::KpmlResponseContents(std::string digits, std::string tag)
    : m_code(200), m_text("OK"), m_digits(std::move(digits)), m_tag(std::move(tag))
{
}

// Leaves the digits empty, so Encode writes no digits attribute.
KpmlResponseContents::KpmlResponseContents(int code, std::string text, std::string tag)
    : m_code(code), m_text(std::move(text)), m_tag(std::move(tag))
{
}

KpmlResponseContents::KpmlResponseContents(int code, std::string text) : m_code(code), m_text(std::move(text)) {}

std::string KpmlResponseContents::Encode() const
{
    std::string out;
    out += "<?xml version=\"1.0\"?>";
    out += kCrlf;
    out += "<kpml-response xmlns=\"urn:ietf:params:xml:ns:kpml-response\"";
    out += kCrlf;
    out += std::string(kIndent) + "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"" + kCrlf;
    out += std::string(kIndent) + "xsi:schemaLocation=\"urn:ietf:params:xml:ns:kpml-response kpml-response.xsd\"" +
           kCrlf;
    out += std::string(kIndent) + "version=\"1.0\"" + kCrlf;
    out += std::string(kIndent) + "code=\"" + std::to_string(m_code) + "\"" + kCrlf;
    // No line end here: digits and tag, when present, each bring their own line break first, so
    // the closing mark directly follows whichever attribute came last.
    out += std::string(kIndent) + "text=\"" + Escaped(m_text) + "\"";
    if (!m_digits.empty())
        out += std::string(kCrlf) + kIndent + "digits=\"" + Escaped(m_digits) + "\"";
    if (!m_tag.empty())
        out += std::string(kCrlf) + kIndent + "tag=\"" + Escaped(m_tag) + "\"";
    out += "/>";
    out += kCrlf;
    return out;
}
