// Writes XML documents in UTF-8, byte for byte as the toolkit's writer does.
#include "foundation/xml_utf8_writer.h"

#include <cstdint>

bool XmlUtf8Writer::Covers(const wxXmlDocument& document)
{
    return document.GetFileEncoding().IsSameAs("UTF-8", false) && document.GetEOL() == "\n" &&
           document.GetDoctype().GetRootName().empty() && CoversNodes(document.GetDocumentNode());
}

bool XmlUtf8Writer::WriteDocument(const wxXmlDocument& document, int indentstep)
{
    if (!Append("<?xml version=\"" + document.GetVersion() + "\" encoding=\"" + document.GetFileEncoding() +
                    "\"?>\n",
                Escape::kNone))
        return false;
    for (const wxXmlNode* node = document.GetDocumentNode()->GetChildren(); node; node = node->GetNext()) {
        if (!WriteNode(*node, 0, indentstep))
            return false;
        bytes += '\n';
    }
    return true;
}

bool XmlUtf8Writer::CoversNodes(const wxXmlNode* node)
{
    for (const wxXmlNode* child = node ? node->GetChildren() : nullptr; child; child = child->GetNext()) {
        switch (child->GetType()) {
        case wxXML_TEXT_NODE:
            if (child->GetNoConversion())
                return false;
            break;
        case wxXML_ELEMENT_NODE:
            if (!CoversNodes(child))
                return false;
            break;
        case wxXML_CDATA_SECTION_NODE:
        case wxXML_COMMENT_NODE:
        case wxXML_PI_NODE:
            break;
        default:
            return false;
        }
    }
    return true;
}

void XmlUtf8Writer::Indent(int indent)
{
    bytes += '\n';
    bytes.append(static_cast<size_t>(indent), ' ');
}

bool XmlUtf8Writer::WriteNode(const wxXmlNode& node, int indent, int indentstep)
{
    switch (node.GetType()) {
    case wxXML_CDATA_SECTION_NODE:
        bytes += "<![CDATA[";
        if (!Append(node.GetContent(), Escape::kNone))
            return false;
        bytes += "]]>";
        return true;
    case wxXML_TEXT_NODE:
        return Append(node.GetContent(), Escape::kText);
    case wxXML_COMMENT_NODE:
        bytes += "<!--";
        if (!Append(node.GetContent(), Escape::kNone))
            return false;
        bytes += "-->";
        return true;
    case wxXML_PI_NODE:
        bytes += "<?";
        if (!Append(node.GetName(), Escape::kNone))
            return false;
        bytes += ' ';
        if (!Append(node.GetContent(), Escape::kNone))
            return false;
        bytes += "?>";
        return true;
    case wxXML_ELEMENT_NODE:
        break;
    default:
        return false;
    }
    bytes += '<';
    if (!Append(node.GetName(), Escape::kNone))
        return false;
    for (const wxXmlAttribute* attribute = node.GetAttributes(); attribute; attribute = attribute->GetNext()) {
        bytes += ' ';
        if (!Append(attribute->GetName(), Escape::kNone))
            return false;
        bytes += "=\"";
        if (!Append(attribute->GetValue(), Escape::kAttribute))
            return false;
        bytes += '"';
    }
    if (!node.GetChildren()) {
        bytes += "/>";
        return true;
    }
    bytes += '>';
    const wxXmlNode* previous = nullptr;
    for (const wxXmlNode* child = node.GetChildren(); child; child = child->GetNext()) {
        if (indentstep >= 0 && child->GetType() != wxXML_TEXT_NODE)
            Indent(indent + indentstep);
        if (!WriteNode(*child, indent + indentstep, indentstep))
            return false;
        previous = child;
    }
    if (indentstep >= 0 && previous && previous->GetType() != wxXML_TEXT_NODE)
        Indent(indent);
    bytes += "</";
    if (!Append(node.GetName(), Escape::kNone))
        return false;
    bytes += '>';
    return true;
}

// Escapes and encodes `text`.
bool XmlUtf8Writer::Append(const wxString& text, Escape escape)
{
    for (wxString::const_iterator i = text.begin(); i != text.end(); ++i) {
        const auto c = static_cast<uint32_t>((*i).GetValue());
        if (escape != Escape::kNone) {
            const char* entity = nullptr;
            switch (c) {
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '&': entity = "&amp;"; break;
            case '\r': entity = "&#xD;"; break;
            case '"': entity = escape == Escape::kAttribute ? "&quot;" : nullptr; break;
            case '\t': entity = escape == Escape::kAttribute ? "&#x9;" : nullptr; break;
            case '\n': entity = escape == Escape::kAttribute ? "&#xA;" : nullptr; break;
            default: break;
            }
            if (entity) {
                bytes += entity;
                continue;
            }
        }
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            bytes += static_cast<char>(0xC0 | (c >> 6));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            if (c >= 0xD800 && c <= 0xDFFF)
                return false;
            bytes += static_cast<char>(0xE0 | (c >> 12));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            bytes += static_cast<char>(0xF0 | (c >> 18));
            bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            return false;
        }
    }
    return true;
}
