// What the presence tests share about their peers: a sipp notifier that is
// listening before the first SUBSCRIBE goes to it.
#pragma once

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peer_process.h"
#include "read_file.h"
#include "sipp_peer.h"
#include "test_ports.h"

namespace presence_test {

inline const std::string kScenarios = std::string(KQ_TEST_DATA_DIR) + "/presence/";

// Whether a UDP socket is bound to 127.0.0.1:`port` (read from /proc/net/udp).
inline bool UdpPortBound(int port)
{
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::ifstream table("/proc/net/udp");
    std::string line;
    while (std::getline(table, line))
        if (line.find(wanted) != std::string::npos)
            return true;
    return false;
}

// Starts sipp with a scenario of tests/data/presence and its -set variables,
// and waits until it listens. sipp takes no variable for a status code: a
// scenario's @CODE@ is replaced by `code` in a copy kept in `folder`.
inline bool StartSipp(SippPeer& sipp, const std::string& scenario, int port, int calls,
                      const std::vector<std::pair<std::string, std::string>>& variables, const TempDir& folder,
                      const std::string& code = "")
{
    std::string body = ReadFile(kScenarios + scenario);
    for (size_t at = body.find("@CODE@"); at != std::string::npos; at = body.find("@CODE@", at))
        body.replace(at, 6, code);
    const std::string copy = folder.File(std::to_string(port) + "_" + scenario);
    std::ofstream(copy) << body;
    std::vector<std::string> extra;
    for (const auto& [name, value] : variables) {
        extra.push_back("-set");
        extra.push_back(name);
        extra.push_back(value);
    }
    if (!sipp.Start(copy, port, "", calls, extra))
        return false;
    if (WaitFor([&] { return UdpPortBound(port); }, std::chrono::milliseconds(5000)))
        return true;
    // Start also returns for a sipp that ended at once: say why it did.
    ADD_FAILURE() << "sipp did not listen on " << port << ":\n" << sipp.Output() << sipp.Errors();
    return false;
}

}  // namespace presence_test
