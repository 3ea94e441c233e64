// Looking a number up among 5,000 contacts and 5,000 unsaved persons, and applying the settings with two
// accounts to the stand-in engine.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/phone.h"
#include "bindings/engine_table.h"
#include "engine_table_double.h"
#include "gui_test_support.h"
#include "test_ports.h"

namespace {

constexpr int kPersons = 5000;

// A phone model over the stand-in engine in a home folder of its own.
struct StandInPhone {
    explicit StandInPhone(const std::string& config)
    {
        if (!EnsureGuiToolkit())
            std::abort();
        ::setenv("HOME", dir.Path().c_str(), 1);
        std::filesystem::create_directories(dir.Path() / ".KavrinQuorvel");
        std::ofstream(dir.Path() / ".KavrinQuorvel" / "Config.xml") << config;
        EngineTableDouble::Instance().StandInAccounts(true);
        EngineTableDouble::Instance().Install(EngineApi());
        SetEngineTableFiller(&EngineTableDouble::Fill);
        phone = std::make_unique<CPhone>();
    }
    ~StandInPhone()
    {
        phone.reset();
        SetEngineTableFiller(nullptr);
    }

    TempDir dir;
    std::unique_ptr<CPhone> phone;
};

void FindContactAmongTenThousand(benchmark::State& state)
{
    StandInPhone model("<options/>");
    CPhone& phone = *model.phone;
    for (int i = 0; i < kPersons; ++i) {
        auto* saved = new CContact;
        saved->phone = wxString::Format("sip:user%d@example.org", i);
        saved->workPhone = wxString::Format("+64 9 555 %04d", i);
        saved->account = i % 2 ? "work" : "";
        phone.GetContacts().Add(saved);
        auto* met = new CContact;
        met->phone = wxString::Format("sip:met%d@example.org", i);
        phone.GetUnsavedPersons().Add(met);
    }
    // The worst case: the last unsaved person, after every number of every contact.
    const wxString last = wxString::Format("sip:met%d@example.org", kPersons - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(phone.FindContact(last, "work", true));
}
BENCHMARK(FindContactAmongTenThousand)->Unit(benchmark::kMillisecond);

void ApplyOptionsWithTwoAccounts(benchmark::State& state)
{
    StandInPhone model(
        "<options><accounts>"
        "<account><name>alice</name><username>alice</username><password>pw</password><context>a.example</context>"
        "</account>"
        "<account><name>bob</name><username>bob</username><password>pw</password><context>b.example</context>"
        "</account></accounts></options>");
    CPhone& phone = *model.phone;
    for (auto _ : state) {
        // Every apply as at start-up: the engine restarts and every section is forced.
        phone.GetOptions().sip.SetChanged(true);
        phone.ApplyOptions();
    }
}
BENCHMARK(ApplyOptionsWithTwoAccounts)->Unit(benchmark::kMillisecond);

}  // namespace
