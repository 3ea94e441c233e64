// A 50 MB download over loopback HTTPS through the HTTP client into a file, with a progress
// window attached: throughput, and how much the resident memory grows (it must stay flat,
// since the body is streamed, never held).
#include <benchmark/benchmark.h>
#include <wx/wfstream.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "https_test_server.h"
#include "test_ca.h"
#include "test_ports.h"
#include "web/progress_dialog.h"
#include "web/up_down.h"
#include "web/web_deployment.h"

namespace {

constexpr long long kDownloadBytes = 50LL * 1024 * 1024;

class CountingProgress : public IProgressDialog {
public:
    void Update(uint64_t now, uint64_t) override { last = now; }
    bool IsCancelled() const override { return false; }
    uint64_t last = 0;
};

// The peak resident set of this process in KiB; ResetPeak starts a new peak.
long PeakRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void DownloadToFile(benchmark::State& state)
{
    TempDir dir;
    std::filesystem::create_directories(dir.Path() / "ca");
    std::filesystem::create_directories(dir.Path() / "server");
    TestCa ca((dir.Path() / "ca").string());
    HttpsTestServer server;
    if (!server.Start((dir.Path() / "server").string(), &ca)) {
        state.SkipWithError(("the HTTPS peer did not start: " + server.Error()).c_str());
        return;
    }
    server.SetRoutes({{.target = "/big", .status = 200, .bodySize = kDownloadBytes, .chunk = 256 * 1024}});
    CWebDeployment deployment;
    deployment.extraCaFile = ca.CaFile();
    CWebDeployment::Set(deployment);
    std::string url = server.BaseUrl() + "/big";
    std::string target = dir.File("download.bin");

    long growth = 0;
    for (auto _ : state) {
        {
            // Warm the library (TLS set-up) outside the measured peak.
            CUpDown warm;
            warm.Get(wxString::FromUTF8(server.BaseUrl() + "/none"), nullptr, "", "", kHttpAuthBasic);
        }
        ResetPeak();
        long before = PeakRssKb();
        CountingProgress progress;
        wxFileOutputStream file(wxString::FromUTF8(target));
        CUpDown client(&progress);
        int64_t status = client.Get(wxString::FromUTF8(url), &file, "", "", kHttpAuthBasic);
        file.Close();
        growth = std::max(growth, PeakRssKb() - before);
        if (status != 200 || progress.last != static_cast<uint64_t>(kDownloadBytes))
            state.SkipWithError("the download failed");
    }
    state.SetBytesProcessed(state.iterations() * kDownloadBytes);
    state.counters["rss_growth_kb"] = static_cast<double>(growth);
    CWebDeployment::Set(CWebDeployment());
}
BENCHMARK(DownloadToFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
