// The IAX2 tests' far ends as programs of their own: our registrar and call peer on the core, or a second engine.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "line_peer.h"
#include "test_ports.h"

namespace iaxtest {

using namespace std::chrono_literals;

// A peer program (the registrar and call peer, or a second engine) and what it said.
class ProgramPeer : public LinePeer {
public:
    // Starts `program` with `args` and waits for its READY line.
    bool Launch(const std::string& program, const std::vector<std::string>& args, const std::string& log)
    {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        return Start(argv, log) && !WaitFor({"READY"}).empty();
    }
    // The far end's own call number of the (skip + 1)-th line with `tokens`.
    std::string CallnoOf(const std::vector<std::string>& tokens, size_t skip = 0)
    {
        return Field(WaitFor(tokens, 10s, skip), "callno");
    }
};

// The IAX2 peer program: a registrar (user alice, secret kSecret) and the far end of calls.
class IaxPeer : public ProgramPeer {
public:
    static constexpr const char* kSecret = "s3cret-Word";

    bool Launch(const TempDir& dir, const std::string& name = "peer")
    {
        if (!ProgramPeer::Launch(KQ_IAX_PEER_PROGRAM, {"--port", std::to_string(FreeUdpPort()), "--user",
                                                       std::string("alice:") + kSecret, "--user", "bob:bobs"},
                                 dir.File(name + ".log")))
            return false;
        port = std::stoi(Field(WaitFor({"READY"}), "port"));
        return true;
    }
    std::string Server() const { return "127.0.0.1:" + std::to_string(port); }

    int port = 0;
};

}  // namespace iaxtest
