// The outside programs tests run (peers, captures, fixture makers) and the Debian packages that hold them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

// Set to "1" by a developer who wants tests whose programs are missing skipped
// instead of failed; `make test` and CI never set it.
inline constexpr const char* kSkipMissingPeersSwitch = "KQ_SKIP_MISSING_PEERS";

// The Debian package that installs `program` (scripts/install-deps.sh installs it).
std::string PackageOf(const std::string& program);
// Empty when every program is found in PATH; otherwise one sentence per missing
// program naming the package to install.
std::string MissingPrograms(std::initializer_list<std::string> programs);
// Whether the developer asked for missing programs to skip their tests.
bool SkipMissingPeersOnPurpose();
// For helpers that start a program themselves: a test failure naming the
// package when `program` is missing; true when it is there.
bool ExpectProgram(const std::string& program);

// Ends the current test (or fixture set-up) when a program it runs is missing:
// a failure naming the package, or a skip when the switch is set. A missing
// peer must never pass unnoticed, or whole areas go untested while CI stays green.
#define REQUIRE_PROGRAMS(...)                                                   \
    do {                                                                        \
        const std::string kqMissingPrograms = MissingPrograms({__VA_ARGS__});   \
        if (!kqMissingPrograms.empty()) {                                       \
            if (SkipMissingPeersOnPurpose())                                    \
                GTEST_SKIP() << kqMissingPrograms << " (skipped: " << kSkipMissingPeersSwitch << " is set)"; \
            FAIL() << kqMissingPrograms;                                        \
        }                                                                       \
    } while (false)
