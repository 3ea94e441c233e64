// The text the user dialled: its password masked for the log or left out
// of what is sent, and the text as the user part of a URI.
#pragma once

#include <string>

// "sip:bob:secret@host", "<sips:bob:secret@host>", "Bob <sip:bob:secret@host>",
// "bob:secret@host" and "bob:secret@host:5060" all lose "secret" to "***";
// text without a password comes back as it is. Any thread.
std::string MaskDialledPassword(const std::string& text);
// The same with ":secret" left out ("bob:secret@host" gives "bob@host").
std::string RemoveDialledPassword(const std::string& text);
// Dialled text as the user part of a URI: what RFC 3261 allows there stays
// as typed, anything else is %-escaped so that it cannot end the user part
// or the URI.
std::string DialledUserPart(const std::string& dialled);
