// A small XML element tree read with expat.
#include "presence/xml_element.h"

#include <expat.h>

#include <climits>
#include <string_view>

#include "core/log.h"
#include "core/parse_exception.h"
#include "sip_usage/sip_text.h"

namespace {

// Builds the elements down to the depth asked for from expat's callbacks.
struct TreeBuilder {
    XmlElement root;
    std::vector<XmlElement*> open;  // the elements read and not yet closed, outermost first
    size_t depth = 0;
    size_t maxDepth = 0;

    static void OnStart(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        auto* self = static_cast<TreeBuilder*>(data);
        ++self->depth;
        if (self->depth > self->maxDepth)
            return;
        XmlElement* element = nullptr;
        if (self->depth == 1) {
            element = &self->root;
        } else {
            self->open.back()->children.emplace_back();
            element = &self->open.back()->children.back();
        }
        element->name = name;
        for (const XML_Char** pair = attributes; pair[0] && pair[1]; pair += 2)
            element->attributes.emplace_back(pair[0], pair[1]);
        self->open.push_back(element);
    }
    static void OnEnd(void* data, const XML_Char* name)
    {
        (void)name;
        auto* self = static_cast<TreeBuilder*>(data);
        if (self->depth <= self->maxDepth)
            self->open.pop_back();
        --self->depth;
    }
    static void OnText(void* data, const XML_Char* text, int length)
    {
        auto* self = static_cast<TreeBuilder*>(data);
        if (self->depth >= 1 && self->depth <= self->maxDepth && length > 0)
            self->open.back()->text.append(text, static_cast<size_t>(length));
    }
};

[[noreturn]] void Fail(const std::string& why)
{
    throw ParseException(why, __FILE__, __LINE__);
}

}  // namespace

const std::string* XmlElement::Attribute(const std::string& wanted) const
{
    for (const auto& [attributeName, value] : attributes)
        if (attributeName == wanted)
            return &value;
    return nullptr;
}

XmlElement XmlElement::Read(const std::string& text, size_t maxDepth, bool namespaces)
{
    if (text.size() > static_cast<size_t>(INT_MAX))
        Fail("Document too large");
    TreeBuilder builder;
    builder.maxDepth = maxDepth == 0 ? 1 : maxDepth;
    XML_Parser parser = namespaces ? XML_ParserCreateNS(nullptr, kXmlNamespaceSeparator) : XML_ParserCreate(nullptr);
    if (!parser)
        Fail("No XML parser");
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, &TreeBuilder::OnStart, &TreeBuilder::OnEnd);
    XML_SetCharacterDataHandler(parser, &TreeBuilder::OnText);
    bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
    std::string error;
    if (!ok)
        error = std::string("Invalid XML: ") + XML_ErrorString(XML_GetErrorCode(parser)) + " at line " +
                std::to_string(XML_GetCurrentLineNumber(parser));
    XML_ParserFree(parser);
    if (!ok) {
        KQ_DEBUG(error);
        Fail(error);
    }
    return std::move(builder.root);
}

bool XmlTextToInt(std::string_view text, int& out)
{
    text = sipusage::Trim(text);
    bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    if (text.empty())
        return false;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    value = negative ? -value : value;
    if (value > INT_MAX || value < INT_MIN)
        return false;
    out = static_cast<int>(value);
    return true;
}
