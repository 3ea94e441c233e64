// The presence document of RFC 3863.
#include "presence/pidf_contents.h"

#include "core/log.h"
#include "core/parse_exception.h"
#include "presence/xml_element.h"
#include "sip_usage/sip_text.h"

namespace {

// Holds a presence document that is either made here from fields or received as text. A made one
// stores its fields as already parsed, and Encode writes the XML from them. A received one keeps
// its text, which Encode returns unchanged, and the getters go through Checked, which runs Parse
// on first access. Element names are compared together with this namespace, which Encode also
// declares on the root.
const std::string kNamespace = "urn:ietf:params:xml:ns:pidf";

// presence, tuple, status, basic: nothing deeper is read.
constexpr size_t kDepthRead = 4;

// "namespace|local" as expat writes a name read with namespaces.
std::string PidfName(const char* local)
{
    return kNamespace + kXmlNamespaceSeparator + local;
}

// The characters that cannot stand as they are in XML text or in an
// attribute value between double quotes.
std::string Escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

}  // namespace

const std::string& PidfContents::StaticType()
{
    static const std::string type = "application/pidf+xml";
    return type;
}

// Fills the parsed fields directly and gives no text, so Checked returns them without running
// Parse. Encode takes the empty text as the sign that it has to write the document itself.
PidfContents::PidfContents(std::string entity, std::string tupleId, bool open, std::string note)
{
    Parsed made;
    made.entity = std::move(entity);
    made.hasTuple = true;
    made.tupleId = std::move(tupleId);
    made.open = open;
    made.note = std::move(note);
    m_parsed = ParsedOnce<Parsed>(std::move(made));
}

PidfContents::PidfContents(std::string text) : m_text(std::move(text)) {}

std::string PidfContents::Encode() const
{
    // Received text goes out as it came, including extensions that Parse passes over, and without
    // being parsed first.
    if (!m_text.empty())
        return m_text;
    const Parsed& doc = Checked();
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<presence xmlns=\"" +
        kNamespace + "\" entity=\"" + Escape(doc.entity) + "\">\r\n";
    if (doc.hasTuple) {
        out += "  <tuple id=\"" + Escape(doc.tupleId) + "\">\r\n";
        out += std::string("    <status><basic>") + (doc.open ? "open" : "closed") + "</basic></status>\r\n";
        // An empty note leaves the element out, whereas the tuple id is written even when empty.
        if (!doc.note.empty())
            out += "    <note>" + Escape(doc.note) + "</note>\r\n";
        out += "  </tuple>\r\n";
    }
    out += "</presence>\r\n";
    return out;
}

const PidfContents::Parsed& PidfContents::Checked() const
{
    return m_parsed.Get([this] { return Parse(m_text); });
}

// Read with namespaces, so that any prefix the presentity's agent chose
// reads the same; elements of other namespaces (RPID, data model) are
// extensions and are passed over.
PidfContents::Parsed PidfContents::Parse(const std::string& text)
{
    XmlElement root = XmlElement::Read(text, kDepthRead, true);
    // The full name is compared, so a presence element from another namespace is rejected as well.
    if (root.name != PidfName("presence")) {
        KQ_DEBUG("PidfContents: root element " << root.name << " is not a PIDF presence");
        throw ParseException("No presence element", __FILE__, __LINE__);
    }
    Parsed doc;
    if (const std::string* entity = root.Attribute("entity"))
        doc.entity = *entity;
    for (const XmlElement& tuple : root.children) {
        if (tuple.name != PidfName("tuple"))
            continue;
        doc.hasTuple = true;
        if (const std::string* id = tuple.Attribute("id"))
            doc.tupleId = *id;
        bool noteSeen = false;
        for (const XmlElement& child : tuple.children) {
            if (child.name == PidfName("status")) {
                // The text is trimmed but compared with case: " open " counts as open, "Open" does
                // not. If there are several basic elements, the last one decides.
                for (const XmlElement& basic : child.children)
                    if (basic.name == PidfName("basic"))
                        doc.open = sipusage::Trim(basic.text) == "open";
            } else if (child.name == PidfName("note") && !noteSeen) {
                // The first note of the tuple is kept, with its blanks; the flag makes later ones
                // pass unread, even when the first was empty.
                doc.note = child.text;
                noteSeen = true;
            }
        }
        break;  // the first tuple is the one reported
    }
    return doc;
}

const std::string& PidfContents::GetEntity() const
{
    // Like the other getters, this may parse the text and throw ParseException; the reference
    // lives in this object's fields.
    return Checked().entity;
}

bool PidfContents::HasTuple() const
{
    return Checked().hasTuple;
}

bool PidfContents::IsOpen() const
{
    return Checked().open;
}

const std::string& PidfContents::GetNote() const
{
    return Checked().note;
}
