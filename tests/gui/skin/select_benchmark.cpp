// Speed of a long list: one wheel notch with the repaint of the whole list
// (2,000 entries), and finding the line at the end of 10,000 entries.
#include <benchmark/benchmark.h>
#include <wx/dcmemory.h>
#include <wx/event.h>
#include <wx/stream.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>

#include <memory>

#include "foundation/property_bag.h"
#include "gui_test_support.h"
#include "skin/dialog.h"
#include "skin/entry.h"
#include "skin/select.h"
#include "skin/skin.h"
#include "skin/static.h"

namespace {

// A skin without files: the list's visuals are looked up in it.
class CEmptySkin : public CSkin {
public:
    std::unique_ptr<wxInputStream> OpenFile(const wxString& /*name*/) override { return nullptr; }
};

// An entry drawn by a small skin window of its own, as the main window's entries are.
class CBenchEntry : public CEntry {
public:
    CBenchEntry() : m_window(Element<CDialog>("<Dialog name='E' width='300' height='22'/>"))
    {
        m_window->AddChild(Element<CStatic>("<Static name='T' text='entry' left='2' top='2' right='2' bottom='2'/>"));
        m_skin = m_window.get();
    }

private:
    template <typename T>
    static T* Element(const char* xml)
    {
        wxStringInputStream stream(xml);
        wxXmlDocument document(stream);
        CPropertyProp bag(document.GetRoot());
        return new T(CSkin::GetCurrent(), &bag);
    }
    std::unique_ptr<CWindow> m_window;
};

std::unique_ptr<CSelect> MakeList(int entries)
{
    wxStringInputStream stream("<Select name='L' left='0' top='0' width='300' height='400'/>");
    wxXmlDocument document(stream);
    CPropertyProp bag(document.GetRoot());
    auto list = std::make_unique<CSelect>(CSkin::GetCurrent(), &bag);
    for (int i = 0; i < entries; ++i)
        list->Append(new CBenchEntry);
    return list;
}

void WheelAndRepaint(benchmark::State& state)
{
    if (!EnsureGuiToolkit()) {
        state.SkipWithError("no display");
        return;
    }
    CEmptySkin skin;
    auto list = MakeList(2000);
    list->ScrollTo(20000);
    wxBitmap bitmap(300, 400);
    wxMemoryDC dc(bitmap);
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = -120;
    wheel.m_wheelDelta = 120;
    wheel.SetPosition(wxPoint(100, 100));
    bool down = true;
    for (auto _ : state) {
        wheel.m_wheelRotation = down ? -120 : 120;
        down = !down;
        list->OnMouse(wheel, nullptr);
        list->Paint(dc, wxRect(0, 0, 300, 400));
    }
}
BENCHMARK(WheelAndRepaint)->Unit(benchmark::kMillisecond);

void LineAtTheEnd(benchmark::State& state)
{
    CEmptySkin skin;
    auto list = MakeList(10000);
    uint64_t end = list->GetTotalHeight() - 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(list->GetLineAt(end));
}
BENCHMARK(LineAtTheEnd)->Unit(benchmark::kMicrosecond);

}  // namespace
