// kamailio started by a test as registrar, proxy and presence server.
#include "kamailio_peer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "descriptor_hygiene.h"
#include "read_file.h"
#include "run_shell.h"

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

}  // namespace

KamailioPeer::KamailioPeer() : KamailioPeer(Options()) {}

KamailioPeer::KamailioPeer(Options options) : m_options(std::move(options)) {}

KamailioPeer::~KamailioPeer()
{
    Stop();
}

bool KamailioPeer::Start()
{
    namespace fs = std::filesystem;
    const std::string data = std::string(KQ_TEST_DATA_DIR) + "/kamailio";
    const std::string run = RunFolder();
    m_port = FreeTcpPort();
    m_tlsPort = m_options.tls ? FreeTcpPort() : 0;
    if (m_tlsPort == m_port)
        m_tlsPort = FreeTcpPort();

    std::error_code ec;
    fs::remove_all(run + "/db", ec);
    fs::copy(data + "/db-template", run + "/db", fs::copy_options::recursive, ec);
    if (ec)
        return false;
    for (const auto& entry : fs::directory_iterator(run + "/db"))
        fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);

    std::string config = ReadFile(data + "/kamailio.cfg.in");
    ReplaceAll(config, "@RUN@", run);
    ReplaceAll(config, "@PORT@", std::to_string(m_port));
    ReplaceAll(config, "@TLSPORT@", std::to_string(m_tlsPort ? m_tlsPort : m_port + 1));
    ReplaceAll(config, "@XCAPCRED@", m_options.xcapCredentials);
    std::ofstream(run + "/kamailio.cfg") << config;
    if (m_options.tls) {
        std::string tls = ReadFile(data + "/tls.cfg.in");
        ReplaceAll(tls, "@CERTS@", m_options.certFolder);
        ReplaceAll(tls, "@REQUIRE_CERT@", m_options.requireClientCertificate ? "yes" : "no");
        std::ofstream(run + "/tls.cfg") << tls;
    }

    std::vector<std::string> argv = {"kamailio", "-f", run + "/kamailio.cfg", "-DD", "-E", "-Y", run,
                                     "-P",       run + "/kamailio.pid", "-m", "64", "-M", "8"};
    if (m_options.tls) {
        argv.push_back("-A");
        argv.push_back("WITH_TLS");
    }
    if (m_options.xcap) {
        argv.push_back("-A");
        argv.push_back("WITH_XCAP");
    }
    if (m_options.pendingWatchers) {
        argv.push_back("-A");
        argv.push_back("WITH_PENDING_WATCHERS");
    }
    CloseDescriptorsOnExec();
    if (!m_process.Start(argv, run + "/kamailio.log", run))
        return false;
    return WaitFor(
        [&] {
            if (!m_process.Running())
                return true;
            return Command("core.uptime").find("uptime") != std::string::npos;
        },
        kPeerStartLimit) &&
           m_process.Running();
}

void KamailioPeer::Stop()
{
    m_process.Stop(std::chrono::milliseconds(3000));
}

std::string KamailioPeer::Command(const std::string& command) const
{
    return RunShell("kamcmd -s unix:" + RunFolder() + "/kamailio_ctl " + command + " 2>&1");
}

int KamailioPeer::CountLog(const std::string& text) const
{
    std::string log = Log();
    int count = 0;
    for (size_t pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + text.size()))
        ++count;
    return count;
}
