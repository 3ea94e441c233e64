// A small XML element tree read with expat, for the presence bodies that the
// phone reads (watcher information, PIDF, is-composing): names, attributes
// in document order, the text and the child elements down to a depth.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A value type; not shared between threads.
struct XmlElement {
    std::string name;  // as written ("im:state"), or "namespace|local" when read with namespaces
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;  // the character data directly inside, concatenated
    std::vector<XmlElement> children;

    // The value of the first attribute named `wanted`, or null.
    const std::string* Attribute(const std::string& wanted) const;

    // Reads `text` and returns its root element; elements deeper than
    // `maxDepth` (the root is depth 1) are skipped without being kept. With
    // `namespaces` on, element names become "namespace-name|local-name" (or
    // just the local name outside any namespace); off, they keep their
    // prefix as written. Throws ParseException ("Invalid XML: ...") for a
    // text that is not well-formed XML. Expat expands no external entities.
    static XmlElement Read(const std::string& text, size_t maxDepth, bool namespaces = false);
};

// The separator between namespace name and local name when reading with namespaces.
inline constexpr char kXmlNamespaceSeparator = '|';

// A whole decimal number, signed, within int (blanks around it allowed).
bool XmlTextToInt(std::string_view text, int& out);
