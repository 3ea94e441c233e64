// The digit collector of one KPML subscription: keeps the keys pressed on its call, matches them against the
// subscription's patterns on every timer tick and reports the longest match or the interdigit expiry.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "presence/kpml_dregex.h"

class KpmlHandler;

// No lock of its own: every call is made with the KPML handler's lock held.
class KpmlProcess {
public:
    // A key takes part in matching only once it is this old: later keys may still make a longer match.
    static constexpr double kSettleTimeMs = 733.0;
    // The key value that removes the last key instead of being one.
    static constexpr char kRemoveLastKey = 8;

    explicit KpmlProcess(int interdigitTimerMs);
    virtual ~KpmlProcess() = default;
    KpmlProcess(const KpmlProcess&) = delete;
    KpmlProcess& operator=(const KpmlProcess&) = delete;

    // Adds a pattern when both its pre text (absent or empty counts as valid) and its expression translate;
    // the two flags say which did.
    bool AddDregex(const char* pre, const std::string& regex, const char* tag, bool* preValid, bool* regexValid);
    void SetHandler(KpmlHandler* handler) { m_handler = handler; }
    void SetStartTime(double nowMs) { m_lastActivity = nowMs; }
    void KeyEvent(char key, double nowMs);
    // One tick: at most one report.
    void OnTimer(double nowMs);
    // The earliest time after `nowMs` at which OnTimer may have something to
    // report: a key settling, or the interdigit timer running out; nothing
    // when only a new key could change what it reports.
    std::optional<double> NextDueMs(double nowMs) const;

    size_t PatternCount() const { return m_patterns.size(); }
    // The keys not yet consumed, oldest first.
    std::string BufferedKeys() const;

private:
    struct Key {
        char key;
        double time;
    };
    struct Pattern {
        KpmlDregex pre;
        KpmlDregex regex;
        std::string tag;
    };

    std::vector<Key> m_keys;
    const double m_interdigitTimer;
    std::vector<std::unique_ptr<Pattern>> m_patterns;
    double m_lastActivity = 0;
    KpmlHandler* m_handler = nullptr;
    std::string m_firstTag;
    bool m_expiryReported = false;
};
