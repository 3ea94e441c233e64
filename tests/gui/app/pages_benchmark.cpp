// Speed of the contact and history pages on the default skin: one keystroke in the dial field over 1,000
// contacts (the contacts page refilled, then its visible rows painted), and the history page filled from
// 5,000 records and painted.
#include <benchmark/benchmark.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/page_contact.h"
#include "app/page_history.h"
#include "app/phone.h"
#include "app/skin_commands.h"
#include "bindings/engine_table.h"
#include "engine_table_double.h"
#include "foundation/localisation.h"
#include "gui_test_support.h"
#include "read_file.h"
#include "skin/loader_pack.h"
#include "skin/select.h"
#include "skin/skin_manager.h"
#include "test_ports.h"

namespace {

constexpr int kContacts = 1000;
constexpr int kRecords = 5000;
const wxString kNames[] = {"Ann", "Bob", "Carl", "Dora", "Eve", "Frank", "Gina", "Hal", "Ida", "Jon"};

// The default skin pack over the stand-in engine, a phone model in a home folder of its own, and a frame
// for the pages.
struct PagesRig {
    PagesRig()
    {
        if (!EnsureGuiToolkit())
            std::abort();
        ::setenv("HOME", dir.Path().c_str(), 1);
        std::filesystem::create_directories(dir.Path() / ".KavrinQuorvel");
        std::ofstream(dir.Path() / ".KavrinQuorvel" / "Config.xml") << "<options/>";
        // The seal is opened through the engine's own table; the stand-in takes over afterwards.
        EngineApi().version = CM_API_VERSION;
        if (FillCallManagerApi(&EngineApi()) != 0)
            std::abort();
        CLoaderPack::SetPackKey(ReadFile(KQ_SKIN_PACK_KEY_FILE));
        pack = std::make_unique<CLoaderPack>();
        RegisterSkinCommands();
        if (!pack->LoadFile(KQ_DEFAULT_SKIN_PACK, "Skin.xml"))
            std::abort();
        LoadLanguage("english");
        CSkin::LoadTexts();
        EngineTableDouble::Instance().StandInAccounts(true);
        EngineTableDouble::Instance().Install(EngineApi());
        SetEngineTableFiller(&EngineTableDouble::Fill);
        phone = std::make_unique<CPhone>();
        manager = std::make_unique<CSkinManager>();
        frame = new wxFrame(nullptr, wxID_ANY, "pages");
    }
    ~PagesRig()
    {
        frame->Destroy();
        manager.reset();
        phone.reset();
        SetEngineTableFiller(nullptr);
        pack.reset();
    }
    // Paints what the page's list shows, as a repaint of the page does.
    static void PaintList(CSelect* list, wxDC& dc)
    {
        list->Paint(dc, list->GetAbsoluteRect());
    }

    TempDir dir;
    std::unique_ptr<CLoaderPack> pack;
    std::unique_ptr<CPhone> phone;
    std::unique_ptr<CSkinManager> manager;
    wxFrame* frame = nullptr;
};

void AddContacts(CPhone& phone)
{
    for (int i = 0; i < kContacts; ++i) {
        auto* contact = new CContact;
        contact->phone = wxString::Format("sip:user%d@example.org", i);
        contact->display = wxString::Format("%s %d", kNames[i % std::size(kNames)], i);
        contact->account = i % 2 ? "work" : "home";
        contact->SetPresence(static_cast<ContactState>(i % 8));
        phone.GetContacts().Add(contact);
    }
}

// A keystroke in the dial field: the page is refilled with the field's text, then its visible rows are
// painted. The texts alternate so that every fill changes the rows; range(0) picks how many contacts
// they leave: all of them (0), a tenth (1) or one (2).
void DialFieldKeystrokeOverAThousandContacts(benchmark::State& state)
{
    PagesRig rig;
    AddContacts(*rig.phone);
    auto* page = new CPageContact(CSkin::CreateWindow("Dialog.Contact"), rig.frame, rig.phone.get(), false);
    page->SetSize(0, 0, 316, 268);
    wxBitmap bitmap(316, 268);
    wxMemoryDC dc(bitmap);
    const wxString texts[3][2] = {{"", "sip"}, {"ann", "bob"}, {"ann 0", "bob 1"}};
    const auto* pair = texts[state.range(0)];
    size_t rows = 0;
    int n = 0;
    for (auto _ : state) {
        page->Fill(*rig.phone, pair[n++ % 2], nullptr);
        PagesRig::PaintList(page->GetList().GetList(), dc);
        rows = page->GetList().GetCount();
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(DialFieldKeystrokeOverAThousandContacts)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void FillTheHistoryPageFromFiveThousandRecords(benchmark::State& state)
{
    PagesRig rig;
    CHistories& history = rig.phone->GetHistories();
    const wxDateTime start(1, wxDateTime::Mar, 2026, 8, 0, 0);
    for (int i = 0; i < kRecords; ++i) {
        auto* record = new CHistory;
        record->number = wxString::Format("sip:user%d@example.org", i % kContacts);
        record->name = wxString::Format("%s %d", kNames[i % std::size(kNames)], i % kContacts);
        record->account = i % 2 ? "work" : "home";
        record->event = i % 3;
        record->direction = i % 2;
        record->start = start + wxTimeSpan::Minutes(i);
        record->end = record->start + wxTimeSpan::Seconds(i % 600);
        history.Add(record);
    }
    AddContacts(*rig.phone);
    auto* page = new CPageHistory(CSkin::CreateWindow("Dialog.History"), rig.frame, nullptr);
    page->SetSize(0, 0, 316, 268);
    wxBitmap bitmap(316, 268);
    wxMemoryDC dc(bitmap);
    for (auto _ : state) {
        page->Fill(history, wxString());
        PagesRig::PaintList(page->GetList().GetList(), dc);
    }
    state.counters["rows"] = static_cast<double>(page->GetList().GetCount());
}
BENCHMARK(FillTheHistoryPageFromFiveThousandRecords)->Unit(benchmark::kMillisecond);

}  // namespace
