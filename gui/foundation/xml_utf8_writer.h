// Writes XML documents in UTF-8, byte for byte as the toolkit's writer does.
#pragma once

#include <wx/xml/xml.h>

#include <string>

// Encodes each string in one pass instead of converting it through iconv as the
// toolkit's writer does; that conversion was most of a large file's save.
// Documents it does not cover (another encoding or line end, a doctype, raw
// text nodes) are left to the toolkit's writer. Used under the XML lock by
// whoever saves; holds no state beyond the bytes written.
class XmlUtf8Writer {
public:
    enum class Escape { kNone, kText, kAttribute };

    static bool Covers(const wxXmlDocument& document);
    // The whole document with its declaration; false when a string holds a
    // character UTF-8 cannot encode (the toolkit's save fails then too).
    bool WriteDocument(const wxXmlDocument& document, int indentstep);

    std::string bytes;

private:
    static bool CoversNodes(const wxXmlNode* node);
    void Indent(int indent);
    bool WriteNode(const wxXmlNode& node, int indent, int indentstep);
    bool Append(const wxString& text, Escape escape);
};
