// Downloaded XML replies made into documents.
#include "web/xml_reply.h"

#include <cstring>
#include <string_view>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsTagSpecial(char c)
{
    return c == '<' || c == '>' || c == '"' || c == '\'';
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// Whether the XML declaration, if any, leaves the body UTF-8: only then is
// every byte of markup and of a blank run what it looks like.
bool DeclaresUtf8(std::string_view body)
{
    if (body.substr(0, 3) == "\xEF\xBB\xBF")
        body.remove_prefix(3);
    if (body.substr(0, 5) != "<?xml")
        return true;
    size_t end = body.find("?>");
    if (end == std::string_view::npos)
        return false;
    std::string_view declaration = body.substr(0, end);
    size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return true;
    size_t open = declaration.find_first_of("\"'", at);
    if (open == std::string_view::npos)
        return false;
    size_t close = declaration.find(declaration[open], open + 1);
    if (close == std::string_view::npos)
        return false;
    return EqualsIgnoringAsciiCase(declaration.substr(open + 1, close - open - 1), "UTF-8");
}

}  // namespace

bool DropBlankRunsAfterTags(const char* data, size_t size, std::string& out)
{
    std::string_view body(data, size);
    if (std::memchr(data, 0, size) || !DeclaresUtf8(body))
        return false;
    out.clear();
    out.reserve(size);
    // Only a run right after an element's tag is dropped: the toolkit starts a
    // new text node there, and drops one that is blank. After a comment, a
    // processing instruction or a CDATA section the run is kept as it is.
    bool afterTag = false;
    size_t i = 0;
    while (i < size) {
        if (body[i] != '<') {
            size_t end = body.find('<', i);
            if (end == std::string_view::npos)
                end = size;
            bool blank = true;
            for (size_t k = i; k < end && blank; ++k)
                blank = IsBlank(body[k]);
            // The toolkit reads the body in blocks and drops the first piece of a
            // text when it is blank: a text that starts with blanks (or with a
            // character reference, which may be one) loses as many of them as a
            // block end happens to cut off. Dropping bytes moves the block ends.
            if (!blank && (IsBlank(body[i]) || body.substr(i, 2) == "&#"))
                return false;
            if (!(afterTag && blank))
                out.append(body.substr(i, end - i));
            i = end;
            afterTag = false;
            continue;
        }
        std::string_view rest = body.substr(i);
        // Markup other than tags, each with its own end.
        static constexpr std::string_view kSpans[][2] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
        std::string_view open;
        std::string_view close;
        for (const auto& span : kSpans)
            if (rest.substr(0, span[0].size()) == span[0]) {
                open = span[0];
                close = span[1];
                break;
            }
        if (close.empty() && rest.substr(0, 2) == "<!")
            return false;  // a document type may declare entities and default attributes
        if (!close.empty()) {
            size_t end = body.find(close, i + open.size());
            if (end == std::string_view::npos)
                return false;
            end += close.size();
            out.append(body.substr(i, end - i));
            i = end;
            afterTag = false;
            continue;
        }
        // An element's tag ends at the first '>' outside quoted attribute values;
        // names and blanks before the first of those characters are passed at once.
        size_t k = i + 1;
        while (k < size && !IsTagSpecial(body[k]))
            ++k;
        char quote = 0;
        for (; k < size; ++k) {
            char c = body[k];
            if (c == '<')
                return false;
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (k >= size)
            return false;
        out.append(body.substr(i, k + 1 - i));
        i = k + 1;
        afterTag = true;
    }
    return true;
}

bool LoadXmlReply(CxmlDocument& document, const void* data, size_t size)
{
    std::string compact;
    if (DropBlankRunsAfterTags(static_cast<const char*>(data), size, compact))
        return document.LoadBytes(compact.data(), compact.size());
    return document.LoadBytes(data, size);
}
