// Downloaded XML replies made into documents.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/xml_document.h"

// Parses a reply body into `document` (any thread; the document is the
// caller's). The tree is the one CxmlDocument::LoadBytes makes of the same
// bytes; only the nodes' line numbers may differ.
bool LoadXmlReply(CxmlDocument& document, const void* data, size_t size);

// The body without the runs of blanks (space, tab, CR, LF) that stand alone
// between an element's tag and the next markup: the toolkit converts each such
// run to a string before it drops it, which was a third of the parse of an
// indented contact list. False, `out` unspecified, for a body this cannot be
// done to safely: not UTF-8 by its declaration, holding NUL bytes (UTF-16 and
// UTF-32), a document type declaration, markup left open, or a text that
// starts with a blank or a character reference (what the toolkit keeps of such
// a text depends on where its reading blocks end).
bool DropBlankRunsAfterTags(const char* data, size_t size, std::string& out);
