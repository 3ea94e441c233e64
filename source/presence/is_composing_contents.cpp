// The is-composing document of RFC 3994.
#include "presence/is_composing_contents.h"

#include "core/log.h"
#include "core/parse_exception.h"
#include "presence/xml_element.h"
#include "sip_usage/sip_text.h"

namespace resip {

namespace {

// Turns a typing notification into XML and back. Parse reads the root and its direct children into
// Fields, putting the prefix PrefixOf finds in front of the names it looks for. The getters and
// Encode all go through Checked, which runs Parse when no fields are stored yet and otherwise
// hands out the stored ones. An object built from values starts with its fields filled in, so its
// text is never read.
const char* const kNamespace = "urn:ietf:params:xml:ns:im-iscomposing";
// The root and its children are all the document holds.
constexpr size_t kDepthRead = 2;

[[noreturn]] void Fail(const char* why)
{
    throw ParseException(why, __FILE__, __LINE__);
}

// The prefix the root binds to the is-composing namespace: "im:" for
// xmlns:im, empty for a default namespace or none at all.
std::string PrefixOf(const XmlElement& root)
{
    for (const auto& [name, value] : root.attributes) {
        if (value != kNamespace)
            continue;
        size_t colon = name.find(':');
        // For xmlns:im the colon is at index 5, so the rest is "im" and the result "im:", ready to
        // stand before a bare element name.
        return colon == std::string::npos ? std::string() : name.substr(colon + 1) + ":";
    }
    return std::string();
}

}  // namespace

const std::string& IsComposingContents::StaticType()
{
    static const std::string type = "application/im-iscomposing+xml";
    return type;
}

// The fields are stored at once because the text stays empty, and Parse would refuse an empty
// text.
IsComposingContents::IsComposingContents() : m_fields(Fields()) {}

IsComposingContents::IsComposingContents(std::string text) : m_text(std::move(text)) {}

IsComposingContents::IsComposingContents(int state, int refresh, std::string lastActive, std::string contentType)
{
    Fields fields;
    fields.state = state;
    fields.refresh = refresh;
    fields.lastActive = std::move(lastActive);
    fields.contentType = std::move(contentType);
    m_fields = ParsedOnce<Fields>(std::move(fields));
}

std::string IsComposingContents::Encode() const
{
    // A received document is parsed before it is written, so the output is its normalized form: a
    // state read as "idle" goes out as "inactive".
    const Fields& f = Checked();
    const char* const blanks = "             ";  // lines the attributes up under the first one
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<isComposing xmlns=\"urn:ietf:params:xml:ns:im-iscomposing\"\r\n";
    out += std::string(blanks) + "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n";
    out += std::string(blanks) + "xsi:schemaLocation=\"urn:ietf:params:xml:ns:im-composing iscomposing.xsd\">\r\n";
    out += "  <state>";
    if (f.state == Idle)
        out += "inactive";
    else if (f.state == Active)
        out += "active";
    out += "</state>\r\n";
    // The time of last activity goes out with the idle state alone; one stored beside Active is
    // left out.
    if (f.state == Idle && !f.lastActive.empty())
        out += "  <lastactive>" + f.lastActive + "</lastactive>\r\n";
    if (!f.contentType.empty())
        out += "  <contenttype>" + f.contentType + "</contenttype>\r\n";
    out += "  <refresh>" + std::to_string(f.refresh) + "</refresh>\r\n";
    out += "</isComposing>\r\n";
    return out;
}

const IsComposingContents::Fields& IsComposingContents::Checked() const
{
    return m_fields.Get([this] { return Parse(m_text); });
}

// Namespace processing stays off: the names are compared with the prefix
// the document binds to the is-composing namespace, as written.
IsComposingContents::Fields IsComposingContents::Parse(const std::string& text)
{
    XmlElement root = XmlElement::Read(text, kDepthRead);
    const std::string prefix = PrefixOf(root);
    // With the prefix "im:" the root has to be written im:isComposing; with no prefix the bare
    // name is expected.
    if (root.name != prefix + "isComposing") {
        KQ_DEBUG("No " << root.name << " tag");
        Fail("No isComposing tag");
    }
    Fields f;
    // A document without a state element keeps the default, Idle. When an element is repeated, the
    // last usable one stands.
    for (const XmlElement& child : root.children) {
        if (child.name == prefix + "state") {
            if (child.text.empty()) {
                KQ_DEBUG("Empty " << child.name);
                Fail("Empty state tag");
            }
            // The view points into the child's text, which lives as long as root does. Text of
            // blanks alone passes the empty check, trims to nothing and is refused as unhandled.
            std::string_view value = sipusage::Trim(child.text);
            // RFC 3994 names the idle state "idle"; peers that follow it
            // mean the same as "inactive".
            if (sipusage::EqualsNoCase(value, "active")) {
                f.state = Active;
            } else if (sipusage::EqualsNoCase(value, "inactive") || sipusage::EqualsNoCase(value, "idle")) {
                f.state = Idle;
            } else {
                KQ_DEBUG("Unhandled state: " << child.text);
                Fail("Unhandled state");
            }
            KQ_DEBUG("State = " << value);
        } else if (child.name == prefix + "lastactive") {
            if (child.text.empty()) {
                KQ_DEBUG("Empty " << child.name);
                // Unlike an empty state, an empty optional element does not refuse the document;
                // the field keeps what it had.
                continue;
            }
            f.lastActive = child.text;
            KQ_DEBUG("LastActive = " << child.text);
        } else if (child.name == prefix + "refresh") {
            if (child.text.empty()) {
                KQ_DEBUG("Empty " << child.name);
                continue;
            }
            int refresh = 0;
            // The default is also the lower bound, and a value outside the range becomes the
            // default, not the nearest bound: 90 is kept, while 45 and 500 both give 60.
            if (!XmlTextToInt(child.text, refresh) || refresh < kDefaultRefresh || refresh > kMaxRefresh) {
                KQ_DEBUG("Refresh out of bounds, defaulting");
                refresh = kDefaultRefresh;
            }
            f.refresh = refresh;
            KQ_DEBUG("Refresh = " << refresh);
        } else if (child.name == prefix + "contenttype") {
            if (child.text.empty()) {
                KQ_DEBUG("Empty " << child.name);
                continue;
            }
            f.contentType = child.text;
            KQ_DEBUG("ContentType = " << child.text);
        } else {
            KQ_DEBUG("Ignoring unrecognized tag " << child.name);
        }
    }
    return f;
}

int IsComposingContents::GetState() const
{
    return Checked().state;
}

int IsComposingContents::GetRefresh() const
{
    return Checked().refresh;
}

const std::string& IsComposingContents::GetLastActive() const
{
    return Checked().lastActive;
}

const std::string& IsComposingContents::GetContentType() const
{
    return Checked().contentType;
}

}  // namespace resip
