// The KPML request document of RFC 4730: its reader and its writer.
#include "presence/kpml_request_contents.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <sstream>
#include <utility>

#include "core/log.h"
#include "core/parse_exception.h"

namespace {

// kpml-request, pattern, regex and pre are all the document has; anything nested deeper is not kept, which
// also keeps a hostile nesting from costing memory or stack.
constexpr size_t kDepthKept = 4;

// Needed for writing alone; the reader does not look for the schema attributes.
const char* const kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

// One node of the document: an element, or a run of text that is not only white space.
struct Node {
    bool text = false;
    std::string name;  // the element's name as written, prefix included; the text of a text node
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Node> children;

    // The pointer leads into this node and holds while its attributes are left unchanged. Null
    // means absent, which differs from an empty value.
    const std::string* Attribute(const std::string& wanted) const
    {
        for (const auto& [attribute, value] : attributes)
            if (attribute == wanted)
                return &value;
        return nullptr;
    }
    // The text content: the text of the first child, when that is text.
    std::optional<std::string> FirstText() const
    {
        // Text that comes after a child element is not found here, and an element without children
        // gives nothing.
        if (!children.empty() && children.front().text)
            return children.front().name;
        return std::nullopt;
    }
};

// The four characters are XML's own white space. An empty string counts as blank.
bool IsBlank(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// Builds the nodes down to kDepthKept from expat's callbacks.
struct TreeBuilder {
    Node root;
    // The pointers stay valid because a child list grows only while its owner is the innermost
    // open element: an earlier sibling has been closed and its pointer popped before the list can
    // reallocate.
    std::vector<Node*> open;  // the elements kept and not yet closed, outermost first
    // Counts the elements that are not kept as well, so that start and end tags stay balanced.
    size_t depth = 0;
    std::string pending;      // text read since the last element boundary
    XML_Parser parser = nullptr;

    // Expat may deliver one run of text in several pieces, so the pieces are joined in pending and
    // become a node at the next tag. A comment within the text does not split it, as no handler is
    // set for comments.
    void FlushText()
    {
        // Dropping blank runs keeps indentation out of the tree. Otherwise a line break after a
        // pre element would replace the expression in Parse, and a pattern with nothing but blanks
        // would not count as empty.
        if (!pending.empty() && !open.empty() && depth <= kDepthKept && !IsBlank(pending)) {
            Node text;
            text.text = true;
            text.name = std::move(pending);
            open.back()->children.push_back(std::move(text));
        }
        pending.clear();
    }
    static void OnStart(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        auto* self = static_cast<TreeBuilder*>(data);
        // Must come before the depth changes and the new element opens, so that the text goes to
        // the parent.
        self->FlushText();
        ++self->depth;
        // An element at depth 5 is counted and then skipped together with its attributes.
        if (self->depth > kDepthKept)
            return;
        Node* node = nullptr;
        if (self->depth == 1) {
            node = &self->root;
        } else {
            self->open.back()->children.emplace_back();
            node = &self->open.back()->children.back();
        }
        node->name = name;
        // Expat passes names and values in turn, ended by a null pointer.
        for (const XML_Char** pair = attributes; pair[0] && pair[1]; pair += 2)
            node->attributes.emplace_back(pair[0], pair[1]);
        self->open.push_back(node);
    }
    static void OnEnd(void* data, const XML_Char*)
    {
        auto* self = static_cast<TreeBuilder*>(data);
        self->FlushText();
        // The same condition as in OnStart, so an element that was never pushed does not pop its
        // ancestor.
        if (self->depth <= kDepthKept)
            self->open.pop_back();
        --self->depth;
    }
    static void OnText(void* data, const XML_Char* text, int length)
    {
        auto* self = static_cast<TreeBuilder*>(data);
        if (self->depth >= 1 && self->depth <= kDepthKept && length > 0)
            self->pending.append(text, static_cast<size_t>(length));
    }
};

[[noreturn]] void Fail(const std::string& why)
{
    throw ParseException(why, __FILE__, __LINE__);
}

// A document type declaration could define entities that expand without bound: a request never needs one.
void OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    // XML_FALSE makes the stop final: XML_Parse returns an error and ReadTree refuses the
    // document.
    XML_StopParser(static_cast<TreeBuilder*>(data)->parser, XML_FALSE);
}

// Namespace processing stays off: names keep the prefix they were written with.
Node ReadTree(const std::string& text)
{
    // XML_Parse takes the length as an int, so a larger size would not survive the cast below.
    if (text.size() > static_cast<size_t>(INT_MAX))
        Fail("Document too large");
    TreeBuilder builder;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        Fail("No XML parser");
    builder.parser = parser;
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, &TreeBuilder::OnStart, &TreeBuilder::OnEnd);
    XML_SetCharacterDataHandler(parser, &TreeBuilder::OnText);
    XML_SetStartDoctypeDeclHandler(parser, &OnDoctype);
    // XML_TRUE marks this as the last piece, so an empty text or an unclosed element is reported
    // as an error here.
    const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
    // The message is put together before the parser is freed, because the error code and the line
    // number come from it. The throw waits until after the free, so a refused document does not
    // leak the parser.
    std::string error;
    if (!ok)
        error = std::string("Invalid XML: ") + XML_ErrorString(XML_GetErrorCode(parser)) + " at line " +
                std::to_string(XML_GetCurrentLineNumber(parser));
    XML_ParserFree(parser);
    if (!ok) {
        KQ_DEBUG(error);
        Fail(error);
    }
    // A member of a local is not moved by itself on return; without the move the whole tree would
    // be copied.
    return std::move(builder.root);
}

// Decimal conversion as the C library's atoi reads: leading blanks, a sign, digits up to the first other
// character; no digits give 0. Values beyond int are held at its limits.
int ToInt(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    // Reading the sign also steps past it. One sign is taken, so "+-5" finds no digit and gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    // Held at INT_MAX + 1, not INT_MAX, so that -2147483648 can still be reached. "9999999999"
    // stops at 2147483648 and is clamped to 2147483647, and the next multiplication by ten still
    // fits in a long long.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// The name after the first colon, or the whole name.
std::string BareName(const std::string& name)
{
    const size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

}  // namespace

const std::string& KpmlRequestContents::StaticType()
{
    static const std::string type = "application/kpml-request+xml";
    return type;
}

// Starts out as parsed; otherwise the first access would try to read the empty text and throw.
KpmlRequestContents::KpmlRequestContents() : m_parsed(Parsed{}) {}

// Nothing is read yet, so a bad document does not throw here but at the first access.
KpmlRequestContents::KpmlRequestContents(std::string text) : m_text(std::move(text)) {}

// Parses on the first call and keeps the outcome, so a later getter does not parse again. False
// covers a document that is valid XML but lacks the right version, root or pattern.
bool KpmlRequestContents::IsWellFormed() const
{
    try {
        Checked();
        return true;
    } catch (const ParseException&) {
        return false;
    }
}

const KpmlRequestContents::Parsed& KpmlRequestContents::Checked() const
{
    // A refused text is not parsed twice: the stored reason is thrown again, with the same message
    // each time.
    if (m_error)
        throw ParseException(*m_error, __FILE__, __LINE__);
    if (!m_parsed) {
        try {
            m_parsed = Parse(m_text);
        } catch (const ParseException& e) {
            m_error = e.what();
            throw;
        }
    }
    return *m_parsed;
}

KpmlRequestContents::Parsed& KpmlRequestContents::Fields()
{
    // Parsing comes first, so that a change made through the returned reference is not lost to a
    // later parse. The text is not updated; Encode writes from these fields.
    Checked();
    return *m_parsed;
}

KpmlRequestContents::Parsed KpmlRequestContents::Parse(const std::string& text)
{
    const Node root = ReadTree(text);

    // The prefix the document gives the namespace: the first declaring attribute in name order.
    std::vector<std::pair<std::string, std::string>> byName = root.attributes;
    // Sorting puts "xmlns" before "xmlns:k", so if both name the namespace the default declaration
    // wins and the prefix stays empty, whatever order they were written in.
    std::sort(byName.begin(), byName.end());
    std::string prefix;
    for (const auto& [name, value] : byName) {
        if (value == KPML_REQUEST_NAMESPACE) {
            const size_t colon = name.find(':');
            if (colon != std::string::npos)
                prefix = name.substr(colon + 1) + ":";
            break;
        }
    }

    const std::string* version = root.Attribute(prefix + KPML_REQUEST_VERSION);
    if (!version) {
        KQ_DEBUG("No version");
        Fail("No version");
    }
    // Compared as text, not as a number, so another spelling of the same version is refused.
    if (*version != KPML_REQUEST_VERSION_CUR) {
        KQ_DEBUG("Version " << *version << " is not supported");
        Fail("Unsupported version");
    }
    if (root.name != prefix + KPML_REQUEST_KPML_REQUEST) {
        KQ_DEBUG("No kpml-request");
        Fail("No kpml-request");
    }
    // Blank text makes no node, so a root holding only white space counts as empty too. One
    // holding only other text passes here and fails at the end for want of a pattern.
    if (root.children.empty()) {
        KQ_DEBUG("Empty kpml-request");
        Fail("Empty kpml-request");
    }

    Parsed parsed;
    bool streamSeen = false;
    bool patternSeen = false;
    for (const Node& child : root.children) {
        // A text node keeps its text in name, so text that spells an element's name would
        // otherwise be taken for that element.
        if (child.text)
            continue;
        if (child.name == prefix + KPML_REQUEST_STREAM) {
            // The first stream stands, even when it is empty.
            if (streamSeen) {
                KQ_DEBUG("Ignoring multiple streams");
                continue;
            }
            streamSeen = true;
            parsed.stream = child.FirstText().value_or(std::string());
            continue;
        }
        if (child.name != prefix + KPML_REQUEST_PATTERN) {
            KQ_DEBUG("Ignoring unknown kpml-request element " << child.name);
            continue;
        }
        // Checked before the attributes are read, so a second pattern cannot change the settings
        // of the first.
        if (patternSeen) {
            KQ_DEBUG("Ignoring multiple patterns");
            continue;
        }
        for (const auto& [rawName, value] : child.attributes) {
            // Attributes are matched without their prefix, whichever it is: persist and k:persist
            // set the same field, and the later one wins.
            const std::string name = BareName(rawName);
            if (name == KPML_REQUEST_PERSIST) {
                if (value == KPML_REQUEST_PERSIST) {
                    parsed.persist = PersistAlways;
                } else if (value == KPML_REQUEST_ONE_SHOT) {
                    parsed.persist = OneShot;
                } else if (value == KPML_REQUEST_SINGLE_NOTIFY) {
                    parsed.persist = SingleNotify;
                } else {
                    KQ_DEBUG("Unsupported persit (" << value << "), using default one-shot");
                    parsed.persist = OneShot;
                }
            } else if (name == KPML_REQUEST_INTERDIGITTIMER) {
                // An absent attribute leaves the default in place, but one without digits does
                // not: "abc" sets 0. No range is checked here, so negative values pass through as
                // well.
                parsed.interdigitTimer = ToInt(value);
            } else if (name == KPML_REQUEST_CRITICALDIGITTIMER) {
                parsed.criticalDigitTimer = ToInt(value);
            } else if (name == KPML_REQUEST_EXTRADIGITTIMER) {
                parsed.extraDigitTimer = ToInt(value);
            } else if (name == KPML_REQUEST_LONG) {
                parsed.longPress = ToInt(value);
            } else if (name == KPML_REQUEST_LONGREPEAT) {
                // The text has to equal the constant exactly, letter case included; anything else
                // means false.
                parsed.longRepeat = value == KPML_REQUEST_TRUE;
            } else if (name == KPML_REQUEST_NOPARTIAL) {
                parsed.noPartial = value == KPML_REQUEST_TRUE;
            } else if (name == KPML_REQUEST_ENTERKEY) {
                parsed.enterKey = value;
            } else {
                KQ_DEBUG("Ignoring unknown attribute " << rawName);
            }
        }
        if (child.children.empty()) {
            // Accepted with no patterns; what follows the empty pattern is not looked at.
            KQ_DEBUG("Empty pattern");
            patternSeen = true;
            break;
        }
        bool flushSeen = false;
        for (const Node& item : child.children) {
            if (item.text)
                continue;
            if (item.name == prefix + KPML_REQUEST_FLUSH) {
                if (flushSeen) {
                    KQ_DEBUG("Ignoring multiple flush values");
                    continue;
                }
                // Set before the value is examined, so an unknown first value also shuts out a
                // later good one.
                flushSeen = true;
                const std::string value = item.FirstText().value_or(std::string());
                if (value == "yes") {
                    parsed.flush = true;
                } else if (value == "no") {
                    parsed.flush = false;
                } else {
                    KQ_DEBUG("Ignoring unknown flush value " << value);
                    parsed.flush = false;
                }
            } else if (item.name == prefix + KPML_REQUEST_REGEX) {
                const std::string* tag = item.Attribute(prefix + KPML_REQUEST_TAG);
                std::string expression;
                std::string pre;
                // The expression is text beside the pre element, not inside it, so the two are
                // picked out of the same child list and either may come first.
                for (const Node& part : item.children) {
                    if (part.text) {
                        expression = part.name;
                    } else if (part.name == prefix + KPML_REQUEST_PRE) {
                        if (std::optional<std::string> text = part.FirstText())
                            pre = *text;
                    } else {
                        KQ_DEBUG("Ignoring unknown element " << part.name << " in regex");
                    }
                }
                // An element without text is still added, with an empty expression. The strings
                // are moved, so they must not be read after this.
                parsed.regexes.emplace_back(std::move(expression), tag ? *tag : std::string(), std::move(pre));
            } else {
                KQ_DEBUG("Ignoring unknown pattern element " << item.name);
            }
        }
        patternSeen = true;
    }
    // A document with nothing but a stream gets this far and is refused; one with an empty pattern
    // is not.
    if (!patternSeen) {
        KQ_DEBUG("No pattern");
        Fail("No valid pattern found");
    }
    return parsed;
}

std::string KpmlRequestContents::Encode() const
{
    // Throws for a received document that does not read, so nothing is written for it. One that
    // does read is rebuilt from its fields, which drops unknown elements and the original prefix.
    const Parsed& p = Checked();
    const char* const crlf = "\r\n";
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" << crlf;
    out << "<" << KPML_REQUEST_KPML_REQUEST << " xmlns=\"" << KPML_REQUEST_NAMESPACE << "\"" << crlf;
    out << "    xmlns:xsi=\"" << kXsiNamespace << "\"" << crlf;
    out << "    xsi:schemaLocation=\"" << KPML_REQUEST_NAMESPACE << " " << KPML_REQUEST_XSD << "\"" << crlf;
    out << "    " << KPML_REQUEST_VERSION << "=\"" << KPML_REQUEST_VERSION_CUR << "\">" << crlf;
    if (!p.stream.empty())
        out << "<" << KPML_REQUEST_STREAM << ">" << p.stream << "</" << KPML_REQUEST_STREAM << ">" << crlf;
    out << "<" << KPML_REQUEST_PATTERN;
    // Starts with the line break, so the start tag stays open after any number of attributes and
    // is closed once they are all done.
    auto attribute = [&](const char* name, const std::string& value) {
        out << crlf << "    " << name << "=\"" << value << "\"";
    };
    // One-shot is what a missing attribute means to Parse, so it is not written out.
    if (p.persist != OneShot)
        attribute(KPML_REQUEST_PERSIST, p.persist == PersistAlways ? KPML_REQUEST_PERSIST : KPML_REQUEST_SINGLE_NOTIFY);
    // A timer is written when it differs from the number named here: 5000 is written, 4000 is not.
    // A reader has to assume the same number for a missing attribute, so a change on one side
    // needs the other.
    if (p.interdigitTimer != 4000)
        attribute(KPML_REQUEST_INTERDIGITTIMER, std::to_string(p.interdigitTimer));
    if (p.criticalDigitTimer != 1000)
        attribute(KPML_REQUEST_CRITICALDIGITTIMER, std::to_string(p.criticalDigitTimer));
    if (p.extraDigitTimer != 500)
        attribute(KPML_REQUEST_EXTRADIGITTIMER, std::to_string(p.extraDigitTimer));
    if (p.longPress != 0)
        attribute(KPML_REQUEST_LONG, std::to_string(p.longPress));
    if (p.longRepeat)
        attribute(KPML_REQUEST_LONGREPEAT, KPML_REQUEST_TRUE);
    if (p.noPartial)
        attribute(KPML_REQUEST_NOPARTIAL, KPML_REQUEST_TRUE);
    if (!p.enterKey.empty())
        attribute(KPML_REQUEST_ENTERKEY, p.enterKey);
    out << ">" << crlf;
    // Only "yes" is written; false is expressed by leaving the element out.
    if (p.flush)
        out << "  <" << KPML_REQUEST_FLUSH << ">yes</" << KPML_REQUEST_FLUSH << ">" << crlf;
    // With no flush and no expressions the pattern holds just a line break, which Parse drops as
    // blank and accepts as an empty pattern.
    for (const KpmlRegex& r : p.regexes) {
        out << "  <" << KPML_REQUEST_REGEX;
        if (!r.Tag().empty())
            out << " " << KPML_REQUEST_TAG << "=\"" << r.Tag() << "\"";
        out << ">";
        // The pre element goes before the expression, and Parse tells them apart by node kind, not
        // by position.
        if (!r.Pre().empty())
            out << "<" << KPML_REQUEST_PRE << ">" << r.Pre() << "</" << KPML_REQUEST_PRE << ">";
        out << r.Regex() << "</" << KPML_REQUEST_REGEX << ">" << crlf;
    }
    out << "</" << KPML_REQUEST_PATTERN << ">" << crlf;
    out << "</" << KPML_REQUEST_KPML_REQUEST << ">" << crlf;
    return out.str();
}
