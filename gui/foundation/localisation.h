// Every text the GUI shows: looked up by key in the skin's language file, with {tags} expanded.
#pragma once

#include <wx/stream.h>
#include <wx/string.h>

#include <functional>
#include <memory>

// Opens a file of the current skin pack by name; null when it is not there.
using SkinFileOpener = std::function<std::unique_ptr<wxInputStream>(const wxString& name)>;
// Set by the skin pack loader; language files are read through it.
void SetSkinFileOpener(SkinFileOpener opener);

// All on the GUI thread; the language document is not locked (its parse takes the XML lock).
wxString GetLanguageFileName(const wxString& language);
// Loads "language.strings.<language>.xml"; false with GetLanguageError() set on failure.
bool LoadLanguage(const wxString& language);
wxString GetLanguageError();

// The entry `key` of `section`, expanded in `mode` (0 plain, 1 HTML) and unescaped; empty when missing.
wxString GetLiteral(const wxString& section, const wxString& key, int mode);
wxString GetText(const wxString& key);
wxString GetTextHtml(const wxString& key);
wxString GetTooltip(const wxString& key);
// The "dialogs" entry, or the "texts" entry when that is empty.
wxString GetDialogText(const wxString& key);
// A message; with help, followed by a line with the help page of this key.
wxString GetMessageText(const wxString& key, bool help);
wxString GetCauseText(int code, bool help);
int GetTipCount();
wxString GetTip(int index);
// Trimmed, with \n, \r and \t turned into their characters.
wxString UnescapeLiteral(const wxString& text);

// The chat window's lines.
wxString FormatChatMessage(const wxString& message, bool outgoing, const wxString& time, bool error, int cause);
wxString FormatChatHeader(const wxString& displayName, bool outgoing);
