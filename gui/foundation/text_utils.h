// Small text functions shared by the whole GUI: passwords, URL and Base64 forms, e-mail checks, names.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <ctime>
#include <string>

// Length of the settings key for stored passwords (an AES-256 key).
inline constexpr size_t kPasswordKeyLength = 32;

// The file of the settings key for stored passwords: one line of exactly 32
// characters, looked for like the other data files (the per-user copy first,
// then the data-file search). Without it the built-in default is the key.
inline constexpr const char* kPasswordKeyFileName = "SettingsKey.txt";

// The settings key for stored passwords: the setting read from
// kPasswordKeyFileName on first use, or the default. Any thread.
std::string GetPasswordKey();
// The built-in default of the setting (what files written so far use).
std::string GetDefaultPasswordKey();
// Reads the setting again (after the file was changed); a file whose key is
// not 32 characters long is logged at level 0 and the default is used.
void LoadPasswordKeySetting();
// False (and nothing changed) unless `key` is exactly 32 bytes.
bool SetPasswordKey(const std::string& key);

// AES-256-CBC with the settings key through the engine, Base64 with line
// breaks; empty for an empty text or when the engine refuses.
wxString EncryptPassword(const wxString& text);
// The decrypted text up to its first zero byte, or `stored` itself when it
// does not decrypt (a password written into the file by hand).
wxString DecryptPassword(const wxString& stored);
// MD5 of the first 50 UTF-8 bytes of `text` as 32 upper-case hex digits; empty on failure.
wxString DigestHex(const wxString& text);

// Percent-encodes every UTF-8 byte except , - . / 0-9 A-Z _ a-z.
wxString UrlEncode(const wxString& text);
// Undoes "%" escapes; bytes that form UTF-8 come back as their characters.
wxString UrlDecode(const wxString& text);

// Standard alphabet with "=" fill.
wxString Base64Encode(const void* bytes, size_t length);
// Lenient reader: groups of four until the end or the first "=", white space
// skipped, "*" as "+", "-" as "/", other characters as 0. With a null buffer
// returns the size to allocate (groups × 3); otherwise writes at most `size` bytes.
size_t Base64Decode(const wxString& text, unsigned char* buffer, size_t size);

// Chat lines: emoticon texts at the start of a word become skin pictures.
wxString InsertEmoticons(const wxString& escapedMessage);
wxString ReplaceEmoticonInWord(const wxString& word);
bool ReplaceEmoticonAtStart(const wxString& word, wxString& result);
// The chat window's escaping of < > [ ] { }.
wxString EscapeChatText(const wxString& text);

int CompareNoCase(const wchar_t* a, const wchar_t* b);
wxString RemoveChars(const wxString& text, const wxString& set);
bool IsValidEmail(const wxString& text);
wxString FormatNameWithPhone(const wxString& name, const wxString& number);
wxString JoinNameParts(const wxString& first, const wxString& second, const wxString& third);
// min + rand() mod (max − min + 1): the process-wide generator, GUI thread.
int RandomRange(int min, int max);
// Whole seconds from `stored` to now; negative when the clock went back.
long SecondsSince(time_t stored);
