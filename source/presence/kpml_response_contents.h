// The KPML response document of RFC 4730 ("application/kpml-response+xml") that the NOTIFYs of a "kpml"
// subscription carry: collected digits, an expired interdigit timer, or why the subscription ends.
#pragma once

#include <string>

// A value type; not shared between threads. The phone only writes these documents.
class KpmlResponseContents {
public:
    static const std::string& StaticType();  // "application/kpml-response+xml"

    // Code -1 and empty texts.
    KpmlResponseContents() = default;
    // A report of collected digits: 200 "OK".
    KpmlResponseContents(std::string digits, std::string tag);
    KpmlResponseContents(int code, std::string text, std::string tag);
    KpmlResponseContents(int code, std::string text);

    int GetCode() const { return m_code; }
    const std::string& GetText() const { return m_text; }
    const std::string& GetDigits() const { return m_digits; }
    const std::string& GetTag() const { return m_tag; }

    // The document; every value is escaped for an XML attribute.
    std::string Encode() const;

private:
    int m_code = -1;
    std::string m_text;
    std::string m_digits;
    std::string m_tag;
};
