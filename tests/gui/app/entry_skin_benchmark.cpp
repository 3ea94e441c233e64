// Speed of the skinned list rows: filling 1,000 rows (each copying its two looks from the skin), and the
// repaint of the 20 visible rows that the main window does every second.
#include <benchmark/benchmark.h>
#include <wx/dcmemory.h>
#include <wx/mstream.h>

#include <memory>
#include <string>

#include "app/entry_skin.h"
#include "app/skin_list.h"
#include "gui_test_support.h"
#include "skin/select.h"
#include "skin/skin.h"

namespace {

// A row as the contact and call rows are: a name, a state, two buttons and a picture place.
constexpr const char* kSkin = R"(<Skin>
    <Color name="Light" color="#f4f4f4"/><Color name="Blue" color="#3c64c8"/><Color name="Mark" color="#c83232"/>
    <Print name="Dark" size="12" font="DejaVu Sans" color="#000000"/>
    <Print name="White" size="12" font="DejaVu Sans" color="#ffffff"/>
    <Dialog name="Row.Normal" width="300" height="40" brush="Light">
      <Static name="Name" left="44" top="4" right="70" height="16" style="Dark"/>
      <Static name="State" left="44" top="22" right="70" height="14" style="Dark"/>
      <Button name="Active.Call" right="36" top="8" width="24" height="24" brush="Mark"/>
      <Button name="Active.Chat" right="6" top="8" width="24" height="24" brush="Mark"/>
      <Static name="Avatar" left="4" top="4" width="32" height="32" brush="Blue"/>
    </Dialog>
    <Dialog name="Row.Active" width="300" height="56" brush="Blue">
      <Static name="Name" left="44" top="4" right="70" height="16" style="White"/>
      <Static name="State" left="44" top="22" right="70" height="14" style="White"/>
      <Button name="Active.Call" right="36" top="16" width="24" height="24" brush="Mark"/>
      <Button name="Active.Chat" right="6" top="16" width="24" height="24" brush="Mark"/>
      <Static name="Avatar" left="4" top="4" width="48" height="48" brush="Light"/>
    </Dialog>
    <Dialog name="Page" width="300" height="800"><Select name="Contact.List" left="0" top="0" width="300" height="800"/></Dialog>
    </Skin>)";

class CBenchSkin : public CSkin {
public:
    std::unique_ptr<wxInputStream> OpenFile(const wxString& /*name*/) override { return nullptr; }
};

// Sets its texts at every draw, as the concrete rows do.
class CBenchRow : public CEntrySkin {
public:
    explicit CBenchRow(int n) : CEntrySkin("Row.Normal", "Row.Active"), m_name(wxString::Format("Contact %d", n)) {}
    void Draw(wxDC& dc, const wxRect& rect, const wxRect& clip) override
    {
        SetText("Name", m_name);
        SetText("State", "On the phone");
        ShowElement("Active.Chat", true);
        CEntrySkin::Draw(dc, rect, clip);
    }

private:
    wxString m_name;
};

// The page's list of `rows` rows, on the test display.
struct Page {
    explicit Page(int rows)
    {
        wxMemoryInputStream stream(kSkin, std::char_traits<char>::length(kSkin));
        CSkin::Load(stream);
        root.reset(CSkin::CreateWindow("Page"));
        root->SetSize(wxRect(0, 0, 300, 800));
        list = std::make_unique<TSkinList<CBenchRow>>(root.get(), "Contact.List", "Contact.Drag");
        for (int i = 0; i < rows; ++i)
            list->AddEntry(i);
    }
    CBenchSkin skin;
    std::unique_ptr<CWindow> root;
    std::unique_ptr<TSkinList<CBenchRow>> list;
};

void FillAThousandRows(benchmark::State& state)
{
    if (!EnsureGuiToolkit()) {
        state.SkipWithError("no display");
        return;
    }
    Page page(0);
    for (auto _ : state) {
        page.list->Clear();
        for (int i = 0; i < 1000; ++i)
            page.list->AddEntry(i);
        page.list->Refresh(nullptr, false);
    }
}
BENCHMARK(FillAThousandRows)->Unit(benchmark::kMillisecond);

void PaintTheVisibleRows(benchmark::State& state)
{
    if (!EnsureGuiToolkit()) {
        state.SkipWithError("no display");
        return;
    }
    Page page(1000);
    page.list->Select(3, true);  // one row in its taller active look
    wxBitmap bitmap(300, 800);
    wxMemoryDC dc(bitmap);
    for (auto _ : state)
        page.list->GetList()->Paint(dc, wxRect(0, 0, 300, 800));  // 19 rows of 40 and one of 56
}
BENCHMARK(PaintTheVisibleRows)->Unit(benchmark::kMillisecond);

}  // namespace
