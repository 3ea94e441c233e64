// The KPML request document of RFC 4730 ("application/kpml-request+xml") that a subscriber puts into a
// SUBSCRIBE of the "kpml" event package: which digit sequences it wants reported for a call.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Element and attribute names of the document; the reader and the writer use only these.
inline constexpr const char* KPML_REQUEST_NAMESPACE = "urn:ietf:params:xml:ns:kpml-request";
inline constexpr const char* KPML_REQUEST_KPML_REQUEST = "kpml-request";
inline constexpr const char* KPML_REQUEST_VERSION = "version";
inline constexpr const char* KPML_REQUEST_VERSION_CUR = "1.0";
inline constexpr const char* KPML_REQUEST_XSD = "kpml-request.xsd";
inline constexpr const char* KPML_REQUEST_STREAM = "stream";
inline constexpr const char* KPML_REQUEST_PATTERN = "pattern";
inline constexpr const char* KPML_REQUEST_PERSIST = "persist";
inline constexpr const char* KPML_REQUEST_ONE_SHOT = "one-shot";
inline constexpr const char* KPML_REQUEST_SINGLE_NOTIFY = "single-notify";
inline constexpr const char* KPML_REQUEST_INTERDIGITTIMER = "interdigittimer";
inline constexpr const char* KPML_REQUEST_CRITICALDIGITTIMER = "criticaldigittimer";
inline constexpr const char* KPML_REQUEST_EXTRADIGITTIMER = "extradigittimer";
inline constexpr const char* KPML_REQUEST_LONG = "long";
inline constexpr const char* KPML_REQUEST_LONGREPEAT = "longrepeat";
inline constexpr const char* KPML_REQUEST_NOPARTIAL = "nopartial";
inline constexpr const char* KPML_REQUEST_ENTERKEY = "enterkey";
inline constexpr const char* KPML_REQUEST_TRUE = "true";
inline constexpr const char* KPML_REQUEST_FLUSH = "flush";
inline constexpr const char* KPML_REQUEST_REGEX = "regex";
inline constexpr const char* KPML_REQUEST_TAG = "tag";
inline constexpr const char* KPML_REQUEST_PRE = "pre";
inline constexpr const char* KPML_DEFAULT_ENTERKEY = "";

// A value type; not shared between threads. The text is read on the first access to a field; a document that
// does not read throws ParseException from every access (IsWellFormed tells without throwing).
class KpmlRequestContents {
public:
    enum Persist { PersistAlways = 0, OneShot = 1, SingleNotify = 2 };

    // One "regex" element: the digit pattern as written, its tag and its "pre" text.
    class KpmlRegex {
    public:
        KpmlRegex() = default;
        KpmlRegex(std::string regex, std::string tag, std::string pre)
            : m_regex(std::move(regex)), m_tag(std::move(tag)), m_pre(std::move(pre))
        {
        }
        virtual ~KpmlRegex() = default;
        KpmlRegex(const KpmlRegex&) = default;
        KpmlRegex& operator=(const KpmlRegex&) = default;

        const std::string& Regex() const { return m_regex; }
        const std::string& Tag() const { return m_tag; }
        const std::string& Pre() const { return m_pre; }

    private:
        std::string m_regex;
        std::string m_tag;
        std::string m_pre;
    };

    static const std::string& StaticType();  // "application/kpml-request+xml"

    // Every field at its default; nothing to read.
    KpmlRequestContents();
    // A received body, read on first access.
    explicit KpmlRequestContents(std::string text);

    bool IsWellFormed() const;

    const std::string& GetStream() const { return Checked().stream; }
    bool GetFlush() const { return Checked().flush; }
    int GetPersist() const { return Checked().persist; }
    int GetInterdigitTimer() const { return Checked().interdigitTimer; }
    int GetCriticalDigitTimer() const { return Checked().criticalDigitTimer; }
    int GetExtraDigitTimer() const { return Checked().extraDigitTimer; }
    int GetLong() const { return Checked().longPress; }
    bool GetLongRepeat() const { return Checked().longRepeat; }
    bool GetNoPartial() const { return Checked().noPartial; }
    const std::string& GetEnterKey() const { return Checked().enterKey; }
    const std::vector<KpmlRegex>& GetRegexes() const { return Checked().regexes; }

    void SetStream(std::string stream) { Fields().stream = std::move(stream); }
    void SetFlush(bool flush) { Fields().flush = flush; }
    void SetPersist(int persist) { Fields().persist = persist; }
    void SetInterdigitTimer(int ms) { Fields().interdigitTimer = ms; }
    void SetCriticalDigitTimer(int ms) { Fields().criticalDigitTimer = ms; }
    void SetExtraDigitTimer(int ms) { Fields().extraDigitTimer = ms; }
    void SetLong(int value) { Fields().longPress = value; }
    void SetLongRepeat(bool on) { Fields().longRepeat = on; }
    void SetNoPartial(bool on) { Fields().noPartial = on; }
    void SetEnterKey(std::string key) { Fields().enterKey = std::move(key); }
    void AddRegex(KpmlRegex regex) { Fields().regexes.push_back(std::move(regex)); }

    // The document as this side writes it, values as stored (unescaped).
    std::string Encode() const;
    const std::string& GetText() const { return m_text; }

private:
    struct Parsed {
        std::string stream;
        bool flush = false;
        int persist = OneShot;
        int interdigitTimer = 4000;
        int criticalDigitTimer = 1000;
        int extraDigitTimer = 500;
        int longPress = 0;
        bool longRepeat = false;
        bool noPartial = false;
        std::string enterKey = KPML_DEFAULT_ENTERKEY;
        std::vector<KpmlRegex> regexes;
    };
    const Parsed& Checked() const;
    Parsed& Fields();
    static Parsed Parse(const std::string& text);

    std::string m_text;
    mutable std::optional<Parsed> m_parsed;
    mutable std::optional<std::string> m_error;
};
