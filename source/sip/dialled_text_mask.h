// The text the user dialled without the password of its user part: masked
// for the log, left out of what is sent.
#pragma once

#include <string>

// "sip:bob:secret@host", "<sips:bob:secret@host>", "Bob <sip:bob:secret@host>",
// "bob:secret@host" and "bob:secret@host:5060" all lose "secret" to "***";
// text without a password comes back as it is. Any thread.
std::string MaskDialledPassword(const std::string& text);
// The same with ":secret" left out ("bob:secret@host" gives "bob@host").
std::string RemoveDialledPassword(const std::string& text);
