// A KPML digit pattern (RFC 4730's own small syntax) translated into a POSIX extended expression and compiled.
#pragma once

#include <string>

#include "core/vlm_regex.h"

// A value type; not locked itself: the KPML handler's lock guards every use.
class KpmlDregex : public VlmRegex {
public:
    // Bound on a repetition count: the POSIX matcher's own limit (RE_DUP_MAX), and it keeps the reader's
    // number from growing without end.
    static constexpr int kMaxRepetition = 255;

    explicit KpmlDregex(const std::string& kpml);
    KpmlDregex(const KpmlDregex& other) = default;
    KpmlDregex& operator=(const KpmlDregex&) = delete;
    ~KpmlDregex() override = default;

    // The translation of `kpml` into `out`: -1 for a refused text, 0 when nothing was translated (an empty
    // text or an unknown first character), otherwise the number of characters taken; translation stops
    // quietly at the first character it does not know.
    static int Translate(const std::string& kpml, std::string& out);

    bool IsValid() const { return IsCompiled(); }
    const std::string& GetKpml() const { return m_kpml; }

private:
    std::string m_kpml;
};
