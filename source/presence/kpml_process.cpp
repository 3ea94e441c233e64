// The digit collector of a KPML subscription.
#include "presence/kpml_process.h"

#include "presence/kpml_handler.h"

// Buffers keys with their press times and, on each tick, joins the settled ones into a string that
// the patterns are tried on. KeyEvent fills the buffer, OnTimer takes matched keys out and calls
// the handler, and NextDueMs predicts when a tick is worth making. An interdigit time of zero or
// less turns the expiry report off.
KpmlProcess::KpmlProcess(int interdigitTimerMs) : m_interdigitTimer(static_cast<double>(interdigitTimerMs)) {}

bool KpmlProcess::AddDregex(const char* pre, const std::string& regex, const char* tag, bool* preValid,
                            bool* regexValid)
{
    const std::string preText = pre ? pre : "";
    KpmlDregex prePattern(preText);
    KpmlDregex regexPattern(regex);
    const bool preOk = preText.empty() || prePattern.IsValid();
    const bool regexOk = regexPattern.IsValid();
    // Both flags are written before the refusal, so the caller learns which of the two texts
    // failed.
    if (preValid)
        *preValid = preOk;
    if (regexValid)
        *regexValid = regexOk;
    if (!preOk || !regexOk)
        return false;
    const std::string tagText = tag ? tag : "";
    m_patterns.push_back(std::make_unique<Pattern>(Pattern{prePattern, regexPattern, tagText}));
    // An empty tag leaves this empty, so the first pattern that does have a tag supplies it.
    if (m_firstTag.empty())
        m_firstTag = tagText;
    return true;
}

void KpmlProcess::KeyEvent(char key, double nowMs)
{
    // The translated patterns hold upper case letters, so a lower case key would not match them.
    if (key >= 'a' && key <= 'z')
        key = static_cast<char>(key - 'a' + 'A');
    // Set before the key is looked at: removing a key restarts the interdigit timer too, even with
    // an empty buffer.
    m_lastActivity = nowMs;
    if (key == kRemoveLastKey) {
        if (!m_keys.empty())
            m_keys.pop_back();
        return;
    }
    m_keys.push_back(Key{key, nowMs});
}

std::string KpmlProcess::BufferedKeys() const
{
    std::string keys;
    for (const Key& k : m_keys)
        keys += k.key;
    return keys;
}

std::optional<double> KpmlProcess::NextDueMs(double nowMs) const
{
    std::optional<double> due;
    auto consider = [&](double at) {
        // A limit equal to now still counts, as OnTimer acts strictly after it. A key pressed at
        // 1000 settles past 1733.
        if (at >= nowMs && (!due || at < *due))
            due = at;
    };
    // OnTimer compares with '>': the first moment past each limit.
    if (m_keys.empty() && !m_expiryReported && m_lastActivity > 0 && m_interdigitTimer > 0)
        consider(m_lastActivity + m_interdigitTimer);
    if (!m_patterns.empty())
        for (const Key& k : m_keys)
            consider(k.time + kSettleTimeMs);
    return due;
}

void KpmlProcess::OnTimer(double nowMs)
{
    if (m_keys.empty() && !m_expiryReported && m_lastActivity > 0 && m_interdigitTimer > 0 &&
        nowMs > m_lastActivity + m_interdigitTimer) {
        if (m_handler)
            m_handler->OnTimerExpired(m_firstTag.empty() ? std::nullopt : std::optional<std::string>(m_firstTag));
        // Stays set until a match clears it, so the expiry is not reported on every tick.
        m_expiryReported = true;
        m_lastActivity = 0;
    }
    if (m_patterns.empty())
        return;

    std::string subject;
    for (const Key& k : m_keys) {
        // Keys are in press order, so the first unsettled one ends the run and offsets in the
        // subject equal positions in the buffer.
        if (!(k.time < nowMs - kSettleTimeMs))
            break;
        subject += k.key;
    }
    if (subject.empty())
        return;

    // The longest match; the earliest pattern among equally long ones.
    const Pattern* chosen = nullptr;
    int chosenStart = 0;
    int chosenEnd = 0;
    for (const auto& pattern : m_patterns) {
        int start = 0;
        int end = 0;
        if (!pattern->regex.Match(subject.c_str(), &start, &end))
            continue;
        if (!chosen || end - start > chosenEnd - chosenStart) {
            chosen = pattern.get();
            chosenStart = start;
            chosenEnd = end;
        }
    }
    // A match of no digits reports nothing: it would consume nothing and come back at every tick.
    if (!chosen || chosenEnd == chosenStart)
        return;

    const std::string digits = subject.substr(static_cast<size_t>(chosenStart),
                                              static_cast<size_t>(chosenEnd - chosenStart));
    const auto end = static_cast<size_t>(chosenEnd);
    // Keys before the match go as well: if "12" matches in "912", the 9 is dropped too. Later keys
    // stay for the next tick.
    if (end < m_keys.size())
        m_keys.erase(m_keys.begin(), m_keys.begin() + static_cast<std::ptrdiff_t>(end));
    else
        m_keys.clear();
    // The matched keys are already gone when the handler runs, and a member is written afterwards,
    // so the handler must not destroy this object.
    if (m_handler)
        m_handler->OnMatch(digits, chosen->tag);
    m_expiryReported = false;
}
