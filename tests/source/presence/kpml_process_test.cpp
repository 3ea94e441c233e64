// The KPML digit collector on stepped time: keys, ticks and the reports they give.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "presence/kpml_handler.h"
#include "presence/kpml_process.h"

namespace {

// Drives KpmlProcess with times passed in by the test, so nothing sleeps, and compares the reports
// its handler receives. Keys go in through KeyEvent; a later OnTimer matches those that are old
// enough and reports digits and tag, or reports that the interdigit time ran out. One test scripts
// single ticks, another compares a tick every millisecond with ticks at the times NextDueMs gives,
// and the last two cover refused patterns and an expiry with no handler set.
struct Recorder : KpmlHandler {
    std::vector<std::string> reports;  // "match <digits> <tag>" or "expired <tag or ->"
    void OnMatch(const std::string& digits, const std::string& tag) override
    {
        reports.push_back("match " + digits + " " + tag);
    }
    void OnTimerExpired(const std::optional<std::string>& tag) override
    {
        reports.push_back("expired " + tag.value_or("-"));
    }
};

struct PatternSpec {
    const char* regex;
    const char* tag;
};

// One step: a key at a time (key != 0), or a tick at a time with the reports that tick gives.
struct Step {
    double at;
    char key;
    std::vector<std::string> reports;
    // Null leaves the buffer unchecked for this step.
    const char* buffered = nullptr;  // the keys left after the step, when checked
};

struct Case {
    const char* name;
    std::vector<PatternSpec> patterns;
    // In milliseconds, counted from the start time or from the last key; 0 turns the expiry off.
    // With 2000 and a key at 100, the tick at 2099 is silent and the one at 2101 reports. After an
    // expiry nothing more comes until another key is pressed.
    int interdigit;
    std::vector<Step> steps;
};

constexpr double kStart = 10000;

// A match removes the keys up to its end from the buffer, including those before it that are not
// part of the report: with the pattern #, the keys 1, 2, # report only "#" and leave nothing. Keys
// after the match stay for later ticks.
TEST(KpmlProcess, CollectionTable)
{
    using R = std::vector<std::string>;
    // A key counts only once it is old enough: at 733 ms it still waits, at 734 ms it is matched.
    // In the second case the keys are 734, 334 and 234 ms old at the tick, so a single 5 is tried,
    // x{3} cannot match, and the other two keys stay.
    const std::vector<Case> table = {
        {"three old keys: the longest pattern wins", {{"x", "one"}, {"x{3}", "three"}}, 4000,
         {{kStart + 0, '5', {}}, {kStart + 10, '5', {}}, {kStart + 20, '5', {}},
          {kStart + 800, 0, R{"match 555 three"}, ""}}},
        {"only the first key old enough: the short pattern", {{"x", "one"}, {"x{3}", "three"}}, 4000,
         {{kStart + 0, '5', {}}, {kStart + 400, '5', {}}, {kStart + 500, '5', {}},
          {kStart + 734, 0, R{"match 5 one"}, "55"}}},
        {"equal lengths: the pattern added first", {{"1", "a"}, {"x", "b"}}, 4000,
         {{kStart, '1', {}}, {kStart + 800, 0, R{"match 1 a"}, ""}}},
        {"keys before the match go with it", {{"#", ""}}, 4000,
         {{kStart, '1', {}}, {kStart + 1, '2', {}}, {kStart + 2, '#', {}}, {kStart + 800, 0, R{"match # "}, ""}}},
        {"keys after the match stay", {{"1", ""}}, 4000,
         {{kStart, '1', {}}, {kStart + 1, '2', {}}, {kStart + 800, 0, R{"match 1 "}, "2"}}},
        {"a key 700 ms old waits for the next tick", {{"x", ""}}, 4000,
         {{kStart, '7', {}}, {kStart + 700, 0, R{}, "7"}, {kStart + 733, 0, R{}, "7"},
          {kStart + 800, 0, R{"match 7 "}, ""}}},
        {"key 8 on an empty buffer, and after 1 and 2", {{"[^9]{5}", ""}}, 4000,
         {{kStart, 8, {}, ""}, {kStart + 1, '1', {}}, {kStart + 2, '2', {}}, {kStart + 3, 8, {}, "1"}}},
        {"letters are stored upper case", {{"a", "t"}}, 4000,
         {{kStart, 'a', {}, "A"}, {kStart + 800, 0, R{"match A t"}, ""}}},
        {"no key: one expiry with the first tag, then silence", {{"1", ""}, {"2", "second"}, {"3", "third"}}, 1000,
         {{kStart + 999, 0, R{}}, {kStart + 1001, 0, R{"expired second"}}, {kStart + 5000, 0, R{}},
          {kStart + 9000, 0, R{}}}},
        {"no tags: the expiry carries none", {{"1", ""}}, 1000, {{kStart + 1001, 0, R{"expired -"}}}},
        {"a match, then the timer runs from the last key", {{"1", "t"}}, 2000,
         {{kStart + 100, '1', {}}, {kStart + 900, 0, R{"match 1 t"}}, {kStart + 2099, 0, R{}},
          {kStart + 2101, 0, R{"expired t"}}, {kStart + 2300, '1', {}}, {kStart + 3100, 0, R{"match 1 t"}},
          {kStart + 4301, 0, R{"expired t"}}}},
        {"an interdigit timer of 0 never expires", {{"1", "t"}}, 0, {{kStart + 100000, 0, R{}}}},
        // A match of no digits is not reported (and would otherwise come back at every tick).
        {"a pattern that matches nothing at all", {{"1.", "p"}}, 4000,
         {{kStart, '2', {}}, {kStart + 800, 0, R{}, "2"}, {kStart + 900, 0, R{}, "2"}}},
        {"x{,3} with three keys reports them", {{"x{,3}", ""}}, 4000,
         {{kStart, '4', {}}, {kStart + 1, '5', {}}, {kStart + 2, '6', {}}, {kStart + 800, 0, R{"match 456 "}, ""},
          {kStart + 900, 0, R{}}}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        KpmlProcess process(c.interdigit);
        for (const PatternSpec& p : c.patterns)
            ASSERT_TRUE(process.AddDregex(nullptr, p.regex, p.tag, nullptr, nullptr));
        process.SetHandler(&recorder);
        // The interdigit time starts here when no key has come, which is why a 1000 ms timer
        // expires at the tick 1001 ms later.
        process.SetStartTime(kStart);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.at - kStart);
            // Cleared before each step, so an empty expected list proves that this very step
            // reported nothing.
            recorder.reports.clear();
            if (step.key != 0)
                process.KeyEvent(step.key, step.at);
            else
                process.OnTimer(step.at);
            EXPECT_EQ(recorder.reports, step.reports);
            if (step.buffered)
                EXPECT_EQ(process.BufferedKeys(), step.buffered);
        }
    }
}

// Driven only at the times NextDueMs names (one millisecond past each, as
// the SIP manager arms its timer), a collector reports what it reports when
// ticked every millisecond, at the same times.
TEST(KpmlProcess, TickedOnlyWhenDueItReportsWhatMillisecondTicksReport)
{
    struct Key {
        double at;
        char key;
    };
    struct Script {
        const char* name;
        std::vector<PatternSpec> patterns;
        int interdigit;
        std::vector<Key> keys;
        bool reports;  // whether the script gives any report at all
    };
    // In the removed key script the 4 is gone at 20 and the 6 arrives at 900, so xx never has two
    // keys to match, and the 6 left in the buffer keeps the 3000 ms timer from expiring.
    const std::vector<Script> scripts = {
        {"keys settling one by one", {{"x", "one"}, {"x{3}", "three"}}, 4000, {{0, '5'}, {400, '5'}, {500, '5'}},
         true},
        {"a match, then the interdigit timer", {{"1", "t"}}, 2000, {{100, '1'}, {2300, '1'}, {2310, '2'}}, true},
        {"no key at all", {{"1", ""}, {"2", "second"}}, 1000, {}, true},
        // Keys left in the buffer hold the interdigit timer back.
        {"keys that never match", {{"1.", "p"}}, 4000, {{0, '2'}, {50, '3'}}, false},
        {"a removed key", {{"xx", "t"}}, 3000, {{10, '4'}, {20, KpmlProcess::kRemoveLastKey}, {900, '6'}}, false},
        {"no interdigit timer", {{"#", ""}}, 0, {{5, '1'}, {6, '#'}}, true},
    };
    // Twelve simulated seconds reach well past the longest interdigit time of 4000 ms, so a
    // pending expiry falls inside the run.
    constexpr double kEnd = 12000;
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        // Runs the script; `dueOnly` ticks at key presses and due times, else every millisecond.
        auto run = [&](bool dueOnly) {
            // Puts the time in front of each report, so two equal lists also mean equal times. The
            // callbacks get no time of their own, which is why the loop sets `now` before it calls
            // the process.
            struct Timed : KpmlHandler {
                double now = 0;
                std::vector<std::string> reports;
                void OnMatch(const std::string& digits, const std::string& tag) override
                {
                    reports.push_back(std::to_string(static_cast<long>(now)) + " match " + digits + " " + tag);
                }
                void OnTimerExpired(const std::optional<std::string>& tag) override
                {
                    reports.push_back(std::to_string(static_cast<long>(now)) + " expired " + tag.value_or("-"));
                }
            } recorder;
            // Each run has its own process, so the two share no keys, patterns or timer state.
            KpmlProcess process(script.interdigit);
            for (const PatternSpec& p : script.patterns)
                EXPECT_TRUE(process.AddDregex(nullptr, p.regex, p.tag, nullptr, nullptr));
            process.SetHandler(&recorder);
            process.SetStartTime(kStart);
            size_t next = 0;
            // Asked for before any key, since the interdigit timer can expire without one. With no
            // value, only a key press leads to a pass.
            std::optional<double> due = process.NextDueMs(kStart);
            for (double t = kStart; t <= kStart + kEnd; t += 1) {
                recorder.now = t;
                // Comparing doubles for equality works here because the times are whole numbers,
                // which a double holds exactly at this size.
                const bool keyNow = next < script.keys.size() && kStart + script.keys[next].at == t;
                if (keyNow)
                    process.KeyEvent(script.keys[next++].key, t);
                // A key press wakes the driver, which runs a pass then.
                if (!dueOnly || keyNow || (due && t >= *due + 1)) {
                    process.OnTimer(t);
                    // Renewed after each pass, because keys, matches and expiries move the next
                    // due time. A stale one would keep the condition true at every later
                    // millisecond, and this run would tick as often as the other.
                    due = process.NextDueMs(t);
                }
            }
            return recorder.reports;
        };
        const std::vector<std::string> ticked = run(false);
        EXPECT_EQ(run(true), ticked);
        // Two empty lists would also compare equal, so this makes sure a script that should report
        // does.
        EXPECT_EQ(!ticked.empty(), script.reports);
    }
}

// AddDregex takes a pattern only when both `pre` and `regex` translate, and tells through two
// flags which of them failed. A null `pre` counts as valid. With [] before x, the first flag is
// false and the second true, and nothing is added.
TEST(KpmlProcess, PatternsThatDoNotTranslateAreNotAdded)
{
    struct Case {
        const char* pre;
        const char* regex;
        bool added;
        bool preValid;
        bool regexValid;
    };
    const std::vector<Case> table = {
        {nullptr, "x", true, true, true},
        {"", "x", true, true, true},
        {"1", "x", true, true, true},
        {"[]", "x", false, false, true},
        {"1", "x{0}", false, true, false},
        {nullptr, "", false, true, false},
    };
    // One process serves the whole table, so the running count shows that a refused row adds
    // nothing: it reaches 3 after the first three rows and stays there.
    KpmlProcess process(4000);
    size_t expected = 0;
    for (const Case& c : table) {
        SCOPED_TRACE(c.regex);
        // Both flags start as the opposite of what is expected, so a call that leaves one
        // unwritten fails the check.
        bool preValid = !c.preValid;
        bool regexValid = !c.regexValid;
        EXPECT_EQ(process.AddDregex(c.pre, c.regex, "t", &preValid, &regexValid), c.added);
        EXPECT_EQ(preValid, c.preValid);
        EXPECT_EQ(regexValid, c.regexValid);
        expected += c.added ? 1 : 0;
        EXPECT_EQ(process.PatternCount(), expected);
    }
}

TEST(KpmlProcess, WithoutAHandlerTheExpiryStillResetsTheClock)
{
    KpmlProcess process(1000);
    ASSERT_TRUE(process.AddDregex(nullptr, "1", "t", nullptr, nullptr));
    process.SetStartTime(kStart);
    // 2000 ms is past the 1000 ms interdigit time, so the expiry falls due here, with no handler
    // to receive it.
    process.OnTimer(kStart + 2000);
    Recorder recorder;
    process.SetHandler(&recorder);
    process.OnTimer(kStart + 9000);
    // The earlier tick used the expiry up; it is not kept for a handler set later, even at 9000
    // ms.
    EXPECT_TRUE(recorder.reports.empty());
}

}  // namespace
