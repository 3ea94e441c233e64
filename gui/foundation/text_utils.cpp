// Small text functions shared by the whole GUI.
#include "foundation/text_utils.h"

#include <wx/tokenzr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "bindings/engine_table.h"
#include "foundation/debug_log.h"
#include "foundation/folders.h"
#include "foundation/utf8.h"

// The default of the settings key (the build may configure another).
#ifndef KQ_PASSWORD_KEY
#define KQ_PASSWORD_KEY "zebra_kite_lamp_orbit_velvet_mug"
#endif

namespace {

static_assert(sizeof(KQ_PASSWORD_KEY) - 1 == kPasswordKeyLength, "the settings key is an AES-256 key");

// AES-256: the size index of the engine's AES entries.
constexpr int kPasswordKeySizeIndex = 2;
// MD5: the digest entry's algorithm number, and how much of the text it digests.
constexpr int kDigestMd5 = 0;
constexpr size_t kDigestHexInputLimit = 50;

// The key in use; set from the setting on first use.
struct PasswordKeyState {
    std::mutex mutex;
    std::string key = KQ_PASSWORD_KEY;
    bool loaded = false;
};

PasswordKeyState& KeyState()
{
    static PasswordKeyState state;
    return state;
}

// The key a settings-key file holds, or the default (logged) when it holds no valid one.
std::string ReadPasswordKeyFile()
{
    wxString path = FindFileToLoad(kPasswordKeyFileName);
    std::ifstream in(ToUtf8(path), std::ios::binary);
    if (!in)
        return KQ_PASSWORD_KEY;
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() != kPasswordKeyLength) {
        // The path only: the file's content is a secret.
        Log("The settings key in " + path + " is not 32 characters long; the default key is used.", kLogAlways);
        return KQ_PASSWORD_KEY;
    }
    return line;
}

struct Emoticon {
    const char* text;
    const char* picture;
};

// Searched in this order: the first text that begins a word wins.
constexpr Emoticon kEmoticons[] = {
    {":)", "Emoticon.Smile.png"},      {":-)", "Emoticon.Smile.png"},      {":D", "Emoticon.BigSmile.png"},
    {":d", "Emoticon.BigSmile.png"},   {":-D", "Emoticon.BigSmile.png"},   {":-d", "Emoticon.BigSmile.png"},
    {":P", "Emoticon.Tongue.png"},     {":p", "Emoticon.Tongue.png"},      {":-P", "Emoticon.Tongue.png"},
    {":-p", "Emoticon.Tongue.png"},    {";)", "Emoticon.Wink.png"},        {";-)", "Emoticon.Wink.png"},
    {":^)", "Emoticon.Blush.png"},     {":(", "Emoticon.Sad.png"},         {":-(", "Emoticon.Sad.png"},
    {"8)", "Emoticon.SunGlass.png"},   {"8-)", "Emoticon.SunGlass.png"},   {">:-O", "Emoticon.Angry.png"},
    {">:-o", "Emoticon.Angry.png"},    {">;O", "Emoticon.Angry.png"},      {">;o", "Emoticon.Angry.png"},
    {":o", "Emoticon.Surprise.png"},   {":O", "Emoticon.Surprise.png"},    {":-o", "Emoticon.Surprise.png"},
    {":-O", "Emoticon.Surprise.png"},  {":@", "Emoticon.Wonder.png"},      {":-@", "Emoticon.Wonder.png"},
    {":'(", "Emoticon.Cry.png"},       {"x-D", "Emoticon.ClosedEyes.png"}, {"xD", "Emoticon.ClosedEyes.png"},
    {">O)", "Emoticon.Evil.png"},      {"o:)", "Emoticon.Saint.png"},      {"X-(", "Emoticon.Green.png"},
    {":#", "Emoticon.Zip.png"},        {":-#", "Emoticon.Zip.png"},        {":/", "Emoticon.Think.png"},
    {":-/", "Emoticon.Think.png"},     {":^o", "Emoticon.Whistle.png"},    {":^O", "Emoticon.Whistle.png"},
    {":-*", "Emoticon.Kiss.png"},      {":*", "Emoticon.Kiss.png"},        {":-|", "Emoticon.Silent.png"},
    {":|", "Emoticon.Silent.png"},     {"|-)", "Emoticon.Sleep.png"},      {"|)", "Emoticon.Sleep.png"},
    {"(zzz)", "Emoticon.Sleep.png"},   {"o.O", "Emoticon.Shock.png"},      {":')", "Emoticon.Love.png"},
    {"8O", "Emoticon.Wow.png"},        {"8o", "Emoticon.Wow.png"},         {"8-o", "Emoticon.Wow.png"},
    {"8-O", "Emoticon.Wow.png"},       {"(o)", "Emoticon.Alien.png"},      {"(O)", "Emoticon.Alien.png"},
    {"(0)", "Emoticon.Alien.png"},     {"(brb)", "Emoticon.Brb.png"},      {"(c)", "Emoticon.Cellphone.png"},
    {"(p)", "Emoticon.Cellphone.png"}, {"(f)", "Emoticon.Flower.png"},     {"(F)", "Emoticon.Flower.png"},
    {"(g)", "Emoticon.Gift.png"},      {"(G)", "Emoticon.Gift.png"},       {"(h)", "Emoticon.Heart.png"},
    {"(H)", "Emoticon.Heart.png"},     {"(m)", "Emoticon.Music.png"},      {"(M)", "Emoticon.Music.png"},
};
static_assert(sizeof kEmoticons / sizeof kEmoticons[0] == 66);

int HexValue(wxUniChar c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c.GetValue() - '0');
    if (c >= 'A' && c <= 'Z')
        return static_cast<int>(c.GetValue() - 'A') + 10;
    if (c >= 'a' && c <= 'z')
        return static_cast<int>(c.GetValue() - 'a') + 10;
    return 255;
}

bool IsSpecialEmailChar(wxUniChar c)
{
    return wxString("()<>@,;:\\\"[]").Find(c) != wxNOT_FOUND;
}

}  // namespace

std::string GetPasswordKey()
{
    PasswordKeyState& state = KeyState();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.loaded)
            return state.key;
    }
    LoadPasswordKeySetting();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.key;
}

std::string GetDefaultPasswordKey()
{
    return KQ_PASSWORD_KEY;
}

void LoadPasswordKeySetting()
{
    std::string key = ReadPasswordKeyFile();
    PasswordKeyState& state = KeyState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.key = key;
    state.loaded = true;
}

bool SetPasswordKey(const std::string& key)
{
    if (key.size() != kPasswordKeyLength)
        return false;
    PasswordKeyState& state = KeyState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.key = key;
    state.loaded = true;
    return true;
}

wxString EncryptPassword(const wxString& text)
{
    if (text.empty())
        return wxString();
    CallManagerApi& api = EngineApi();
    if (!api.AesEncryptToBase64)
        return wxString();
    std::string bytes = ToUtf8(text);
    std::vector<char> output(2 * bytes.size() + 33, '\0');
    std::string key = GetPasswordKey();
    if (api.AesEncryptToBase64(bytes.data(), output.data(), bytes.size(), key.c_str(), kPasswordKeySizeIndex, 0) != 0)
        return wxString();
    return wxString::FromAscii(output.data());
}

wxString DecryptPassword(const wxString& stored)
{
    if (stored.empty())
        return wxString();
    CallManagerApi& api = EngineApi();
    if (!api.AesDecryptText)
        return stored;
    std::string bytes = ToUtf8(stored);
    std::vector<char> output(bytes.size() + 1, '\0');
    std::string key = GetPasswordKey();
    if (api.AesDecryptText(bytes.c_str(), output.data(), bytes.size(), key.c_str(), kPasswordKeySizeIndex) != 0)
        return stored;
    return FromUtf8(output.data());
}

wxString DigestHex(const wxString& text)
{
    CallManagerApi& api = EngineApi();
    if (!api.DigestBuffer)
        return wxString();
    std::string bytes = ToUtf8(text);
    if (bytes.size() > kDigestHexInputLimit)
        bytes.resize(kDigestHexInputLimit);
    unsigned char digest[64];
    unsigned int length = 0;
    if (api.DigestBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), kDigestMd5, digest, &length) != 0)
        return wxString();
    wxString hex;
    for (unsigned i = 0; i < length && i < sizeof digest; ++i)
        hex += wxString::Format("%.2X", digest[i]);
    return hex;
}

wxString UrlEncode(const wxString& text)
{
    std::string bytes = ToUtf8(text);
    std::string out;
    for (unsigned char c : bytes) {
        bool keep = c == ',' || c == '-' || c == '.' || c == '/' || c == '_' || (c >= '0' && c <= '9') ||
                    (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%.2X", c);
            out += escaped;
        }
    }
    return wxString::FromAscii(out.c_str());
}

wxString UrlDecode(const wxString& text)
{
    // Built twice: as bytes (to read UTF-8 sequences back as characters) and
    // as one character per code (for escapes that are not bytes).
    std::string bytes;
    wxString characters;
    bool allBytes = true;
    size_t length = text.length();
    for (size_t i = 0; i < length; ++i) {
        wxUniChar c = text[i];
        if (c != '%') {
            bytes += ToUtf8(wxString(c));
            characters += c;
            continue;
        }
        if (i + 2 >= length) {
            break;  // a "%" without two characters after it goes with them
        }
        int code = 16 * HexValue(text[i + 1]) + HexValue(text[i + 2]);
        i += 2;
        if (code > 255)
            allBytes = false;
        else
            bytes.push_back(static_cast<char>(code));
        characters += wxUniChar(static_cast<unsigned>(code));
    }
    if (allBytes) {
        wxString decoded = wxString::FromUTF8(bytes.data(), bytes.size());
        if (!decoded.empty() || bytes.empty())
            return decoded;
    }
    return characters;
}

wxString Base64Encode(const void* data, size_t length)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    for (size_t i = 0; i < length; i += 3) {
        unsigned value = static_cast<unsigned>(bytes[i]) << 16;
        if (i + 1 < length)
            value |= static_cast<unsigned>(bytes[i + 1]) << 8;
        if (i + 2 < length)
            value |= bytes[i + 2];
        out.push_back(kAlphabet[(value >> 18) & 63]);
        out.push_back(kAlphabet[(value >> 12) & 63]);
        out.push_back(i + 1 < length ? kAlphabet[(value >> 6) & 63] : '=');
        out.push_back(i + 2 < length ? kAlphabet[value & 63] : '=');
    }
    return wxString::FromAscii(out.c_str());
}

size_t Base64Decode(const wxString& text, unsigned char* buffer, size_t size)
{
    auto value = [](wxUniChar c) -> unsigned {
        if (c >= 'A' && c <= 'Z')
            return c.GetValue() - 'A';
        if (c >= 'a' && c <= 'z')
            return c.GetValue() - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c.GetValue() - '0' + 52;
        if (c == '+' || c == '*')
            return 62;
        if (c == '/' || c == '-')
            return 63;
        return 0;
    };
    auto isBlank = [](wxUniChar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t count = 0;
    size_t written = 0;
    size_t i = 0;
    size_t length = text.length();
    bool done = false;
    while (!done) {
        unsigned group = 0;
        int got = 0;
        for (; got < 4; ++got) {
            while (i < length && isBlank(text[i]))
                ++i;
            if (i >= length || text[i] == '=') {
                done = true;
                break;
            }
            group = (group << 6) | value(text[i++]);
        }
        if (got == 0)
            break;
        group <<= 6 * (4 - got);
        count += 3;
        if (buffer) {
            const unsigned char three[3] = {static_cast<unsigned char>(group >> 16),
                                            static_cast<unsigned char>(group >> 8), static_cast<unsigned char>(group)};
            for (unsigned char byte : three)
                if (written < size)
                    buffer[written++] = byte;
        }
    }
    return buffer ? written : count;
}

wxString EscapeChatText(const wxString& text)
{
    wxString out;
    for (wxUniChar c : text) {
        switch (c.GetValue()) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '[':
            out += "&#91;";
            break;
        case ']':
            out += "&#93;";
            break;
        case '{':
            out += "&#123;";
            break;
        case '}':
            out += "&#125;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool ReplaceEmoticonAtStart(const wxString& word, wxString& result)
{
    for (const Emoticon& emoticon : kEmoticons) {
        wxString escaped = EscapeChatText(wxString::FromAscii(emoticon.text));
        if (!word.StartsWith(escaped))
            continue;
        result = word;
        result.Replace(escaped, wxString::Format("<img src='skin:%s'>", emoticon.picture), false);
        return true;
    }
    return false;
}

wxString ReplaceEmoticonInWord(const wxString& word)
{
    wxString result;
    return ReplaceEmoticonAtStart(word, result) ? result : word;
}

wxString InsertEmoticons(const wxString& escapedMessage)
{
    wxString out;
    wxStringTokenizer words(escapedMessage, " ", wxTOKEN_STRTOK);
    while (words.HasMoreTokens()) {
        if (!out.empty())
            out += " ";
        out += ReplaceEmoticonInWord(words.GetNextToken());
    }
    return out;
}

int CompareNoCase(const wchar_t* a, const wchar_t* b)
{
    if (!a || !b)
        return static_cast<int>((reinterpret_cast<intptr_t>(a) - reinterpret_cast<intptr_t>(b)) /
                                static_cast<intptr_t>(sizeof(wchar_t)));
    auto fold = [](wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    for (;; ++a, ++b) {
        wchar_t x = fold(*a);
        wchar_t y = fold(*b);
        if (x != y)
            return static_cast<int>(x) - static_cast<int>(y);
        if (x == 0)
            return 0;
    }
}

wxString RemoveChars(const wxString& text, const wxString& set)
{
    wxString out;
    for (wxUniChar c : text)
        if (set.Find(c) == wxNOT_FOUND)
            out += c;
    return out;
}

bool IsValidEmail(const wxString& text)
{
    size_t length = text.length();
    if (length == 0)
        return false;
    auto printable = [](wxUniChar c) { return c.GetValue() >= 33 && c.GetValue() <= 126; };
    size_t i = 0;
    bool sawAt = false;
    // Local part.
    while (i < length) {
        wxUniChar c = text[i];
        bool quoteMayOpen = i == 0 || text[i - 1] == '.' || text[i - 1] == '"';
        if (c == '"' && quoteMayOpen) {
            ++i;
            while (true) {
                if (i >= length)
                    return false;
                wxUniChar q = text[i];
                if (q == '"')
                    break;
                if (q == '\\' && i + 1 < length && text[i + 1] == ' ') {
                    i += 2;
                    continue;
                }
                if (!printable(q))
                    return false;
                ++i;
            }
            ++i;  // past the closing quote
            if (i >= length)
                return false;
            if (text[i] == '@') {
                sawAt = true;
                break;
            }
            if (text[i] != '.')
                return false;
            ++i;
            continue;
        }
        if (c == '@') {
            sawAt = true;
            break;
        }
        if (c.GetValue() <= 32 || c.GetValue() > 126 || IsSpecialEmailChar(c))
            return false;
        ++i;
    }
    if (!sawAt || i == 0 || text[i - 1] == '.')
        return false;
    size_t at = i;
    if (at + 1 >= length)
        return false;
    bool dot = false;
    for (size_t j = at + 1; j < length; ++j) {
        wxUniChar c = text[j];
        if (!printable(c) || IsSpecialEmailChar(c))
            return false;
        if (c == '.') {
            if (text[j - 1] == '.' || j == at + 1)
                return false;
            dot = true;
        }
    }
    return dot;
}

wxString FormatNameWithPhone(const wxString& name, const wxString& number)
{
    return number.empty() ? name : name + " (" + number + ")";
}

wxString JoinNameParts(const wxString& first, const wxString& second, const wxString& third)
{
    wxString out;
    for (const wxString* part : {&first, &second, &third}) {
        if (part->empty())
            continue;
        if (!out.empty())
            out += " ";
        out += *part;
    }
    return out;
}

int RandomRange(int min, int max)
{
    return min + std::rand() % (max - min + 1);
}

long SecondsSince(time_t stored)
{
    return static_cast<long>(std::difftime(std::time(nullptr), stored));
}
