// Speed of loading a pack and its description, opening an entry, and finding
// and hit-testing elements in a large tree.
#include <benchmark/benchmark.h>
#include <wx/mstream.h>
#include <wx/zipstrm.h>

#include <random>
#include <string>

#include "skin/loader_pack.h"
#include "skin/window.h"

namespace {

// A description of `windows` windows of `elements` buttons each, as text.
std::string Description(int windows, int elements)
{
    std::string xml = "<Skin>";
    for (int w = 0; w < windows; ++w) {
        xml += "<Dialog name='Dialog." + std::to_string(w) + "' width='500' height='500'>";
        // Buttons fill rows of 25 on a 20-pixel grid, each 18 pixels square, so neighbours never
        // overlap. Button 499 has column 24 and row 19, which puts it at left 480, top 380.
        for (int e = 0; e < elements; ++e)
            xml += "<Button name='B" + std::to_string(e) + "' left='" + std::to_string(e % 25 * 20) + "' top='" +
                   std::to_string(e / 25 * 20) + "' width='18' height='18' text='t'/>";
        xml += "</Dialog>";
    }
    return xml + "</Skin>";
}

// A 5 MB archive: the description, a 100 KB entry and incompressible pictures.
std::string MakePack()
{
    wxMemoryOutputStream memory;
    {
        wxZipOutputStream zip(memory, 6, wxConvUTF8);
        std::string description = Description(40, 60);
        zip.PutNextEntry("Skin.xml");
        zip.WriteAll(description.data(), description.size());
        // The fixed seed gives the same bytes in every run, so timings of different runs compare
        // the same pack.
        std::mt19937 random(7);
        std::string noise(100 * 1024, '\0');
        for (int i = 0; i < 49; ++i) {
            for (char& c : noise)
                c = static_cast<char>(random());
            zip.PutNextEntry(i == 0 ? wxString("Entry100k.bin") : wxString::Format("Picture%d.png", i));
            zip.WriteAll(noise.data(), noise.size());
        }
        // Closing writes the archive's central directory into the memory stream, so it has to come
        // before the bytes are copied out below.
        zip.Close();
    }
    std::string bytes(memory.GetLength(), '\0');
    memory.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// Built on the first call and kept until the program ends. The memory streams opened on it read
// these bytes in place without a copy, so they must stay alive and unchanged.
const std::string& Pack()
{
    static const std::string pack = MakePack();
    return pack;
}

void LoadPackAndDescription(benchmark::State& state)
{
    Pack();  // made once, outside the measured loop
    for (auto _ : state) {
        // A new pack each round keeps loaded state from carrying over; its construction and
        // destruction are therefore part of the measured time.
        CLoaderPack pack;
        bool ok = pack.Load(std::make_unique<wxMemoryInputStream>(Pack().data(), Pack().size()), "Skin.xml");
        benchmark::DoNotOptimize(ok);
    }
    state.counters["pack_bytes"] = static_cast<double>(Pack().size());
}
BENCHMARK(LoadPackAndDescription)->Unit(benchmark::kMillisecond);

void OpenEntry(benchmark::State& state)
{
    CLoaderPack pack;
    pack.Load(std::make_unique<wxMemoryInputStream>(Pack().data(), Pack().size()), "Skin.xml");
    for (auto _ : state) {
        // The name differs in case from the stored "Entry100k.bin", so finding the entry depends
        // on a lookup that ignores case.
        std::unique_ptr<wxInputStream> stream = CSkin::OpenCurrentFile("entry100k.BIN");
        benchmark::DoNotOptimize(stream.get());
    }
}
BENCHMARK(OpenEntry)->Unit(benchmark::kMillisecond);

struct Tree {
    Tree()
    {
        std::string xml = Description(1, 500);
        wxMemoryInputStream stream(xml.data(), xml.size());
        CSkin::Load(stream);
        root.reset(CSkin::CreateWindow("Dialog.0"));
    }
    // Declared before the root, so the skin exists when the constructor body loads the
    // description, and is destroyed only after the window tree.
    struct Skin : CSkin {
        std::unique_ptr<wxInputStream> OpenFile(const wxString&) override { return nullptr; }
    } skin;
    std::unique_ptr<CWindow> root;
};

void FindChildIn500(benchmark::State& state)
{
    Tree tree;
    for (auto _ : state)
        benchmark::DoNotOptimize(tree.root->FindChild("b499"));
}
BENCHMARK(FindChildIn500)->Unit(benchmark::kMicrosecond);

void HitTestIn500(benchmark::State& state)
{
    Tree tree;
    // The point lies inside the last button, B499, which covers 480 to 498 across and 380 to 398
    // down.
    for (auto _ : state)
        benchmark::DoNotOptimize(tree.root->HitTest(wxPoint(490, 390)));
}
BENCHMARK(HitTestIn500)->Unit(benchmark::kMicrosecond);

}  // namespace
