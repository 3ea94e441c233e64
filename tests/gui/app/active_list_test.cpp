// The active-calls list: its rows in the model's order under their headings, the selection kept by index,
// and what a row shows of its call.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>

#include "app/active_list.h"
#include "call_pages_fixture.h"
#include "skin/skin.h"
#include "skin/slider.h"

namespace {

// Builds a skin from text, puts calls into the phone model and compares the rows that CActiveList
// makes of them with those expected. Use comes first, since it makes the skin, the window and then
// the list over that window. After that the tests change the model, call Fill and read the rows
// back through Shown and RowOf. Texts such as the phone number reach a row only when it is drawn,
// so the last test draws one into a bitmap before it reads them.
const char* const kAlice =
    "<account><tech>0</tech><name>alice</name><host>127.0.0.1</host><username>alice</username>"
    "<password>alicepw</password><context>127.0.0.1</context></account>";

// A row dialog with every element a call row fills.
std::string Row(const std::string& name)
{
    return "<Dialog name=\"" + name + R"(" width="200" height="30">
      <Static name="Active.Name" left="0" top="0" width="60" height="15"/>
      <Static name="Active.Status" left="60" top="0" width="60" height="15"/>
      <Static name="Active.Phone" left="120" top="0" width="60" height="15"/>
      <Static name="Active.Duration" left="0" top="15" width="60" height="15"/>
      <Static name="Active.Account" left="60" top="15" width="60" height="15"/>
      <Button name="Active.Hold" left="120" top="15" width="15" height="15"/>
      <Button name="Active.Menu" left="135" top="15" width="15" height="15"/>
      <Slider name="Volume.Speaker" left="150" top="15" width="50" height="15" minimum="0" maximum="100"/>
    </Dialog>)";
}

// The dialog has no children, so its name is all that Shown can report for such a row.
std::string Heading(const std::string& name)
{
    return "<Dialog name=\"" + name + "\" width=\"200\" height=\"12\"/>";
}

// List and slider stand side by side, 184 + 16 = 200 wide. Use passes both names to CActiveList,
// so a renamed element must change there too.
const std::string kPage = R"(<Dialog name="Dialog.Active" width="200" height="300">
      <Select name="Active.List" left="0" top="0" width="184" height="300"/>
      <Slider name="Active.Drag" left="184" top="0" width="16" height="300"/></Dialog>)";

// Must stay below kPage: strings at namespace scope are initialised in the order they stand in the
// file.
const std::string kFullSkin = kPage + Heading("Anchor.Call") + Heading("Anchor.Ring") + Heading("Anchor.Hold") +
                              Heading("Anchor.Fax") + Heading("Anchor.None") + Row("Active.Call.Normal") +
                              Row("Active.Call.Active") + Row("Active.Ring.Normal") + Row("Active.Hold.Normal") +
                              Row("Active.Fax.Normal");
// Without the ringing and no-call headings and without rows for held calls.
const std::string kSparseSkin = kPage + Heading("Anchor.Call") + Heading("Anchor.Hold") + Heading("Anchor.Fax") +
                                Row("Active.Call.Normal") + Row("Active.Ring.Normal") + Row("Active.Fax.Normal");

using Rows = std::vector<std::string>;

class ActiveCalls : public CallPagesTest {
protected:
    void Use(const std::string& body)
    {
        // Frees the old skin before the new one is made; assigning over it would have both alive
        // for a moment.
        skin.reset();
        skin = std::make_unique<CMemorySkin>();
        ASSERT_TRUE(LoadSkin(body));
        root.reset(CSkin::CreateWindow("Dialog.Active"));
        ASSERT_NE(root, nullptr);
        list = std::make_unique<CActiveList>(root.get(), "Active.List", "Active.Drag");
    }
    // Each row: "call <number>" for a call, else the name of its dialog.
    Rows Shown()
    {
        Rows rows;
        for (size_t i = 0; i < list->GetCount(); ++i) {
            CEntry* entry = list->GetList()->GetEntry(i);
            // Call rows are tried first. The other rows are cast to CEntrySkin unchecked, so a new
            // kind of entry needs its own branch before that cast.
            if (auto* call = dynamic_cast<CEntryActive*>(entry))
                rows.push_back("call " + ToUtf8(call->GetCall()->GetNumber()));
            else if (CWindow* look = static_cast<CEntrySkin*>(entry)->GetLook())
                rows.push_back(ToUtf8(look->GetName()));
            else
                rows.push_back("?");
        }
        return rows;
    }
    CEntryActive* RowOf(CCall* call)
    {
        // Matches the call's address and not its number, so two calls to one number stay apart.
        // The answer is null when the call has no row.
        for (size_t i = 0; i < list->GetCount(); ++i)
            if (list->GetList()->GetEntry(i)->GetData() == call)
                return dynamic_cast<CEntryActive*>(list->GetList()->GetEntry(i));
        return nullptr;
    }

    std::unique_ptr<CWindow> root;
    std::unique_ptr<CActiveList> list;
};

TEST_F(ActiveCalls, RowsFollowTheModelUnderTheirHeadings)
{
    struct Case {
        const char* name;
        const std::string* skin;
        bool current;
        int waiting, held, fax;
        Rows rows;
        // What Fill returns: the number of rows, except that a lone Anchor.None counts as 0. In
        // the last case the sparse skin has no Anchor.Ring, so w1 stands without a heading, and no
        // Active.Hold.Normal, so Anchor.Hold stands without rows, which makes 4.
        size_t answer;
    } cases[] = {
        {"no call", &kFullSkin, false, 0, 0, 0, {"Anchor.None"}, 0},
        {"no call, no heading", &kSparseSkin, false, 0, 0, 0, {}, 0},
        {"current and two held", &kFullSkin, true, 0, 2, 0,
         {"Anchor.Call", "call c", "Anchor.Hold", "call h1", "call h2"}, 5},
        {"every group", &kFullSkin, true, 1, 1, 1,
         {"Anchor.Call", "call c", "Anchor.Ring", "call w1", "Anchor.Hold", "call h1", "Anchor.Fax", "call f1"}, 8},
        {"held without their row", &kSparseSkin, false, 1, 2, 1,
         {"call w1", "Anchor.Hold", "Anchor.Fax", "call f1"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, so no call of the case before is left in it.
        phone.reset();
        MakePhone();
        Use(*c.skin);
        if (c.current)
            phone->SetCurrentCall(LineCall("c"));
        auto add = [&](int count, const char* prefix, void (CPhone::*to)(CCall*)) {
            for (int i = 1; i <= count; ++i)
                (phone.get()->*to)(LineCall((std::string(prefix) + std::to_string(i)).c_str()));
        };
        add(c.waiting, "w", &CPhone::AddWaitingCall);
        add(c.held, "h", &CPhone::AddHeldCall);
        add(c.fax, "f", &CPhone::AddFaxCall);
        phone->SelectLine(9);  // an empty selected slot: only a chosen call is current
        EXPECT_EQ(list->Fill(*phone, nullptr), c.answer);
        EXPECT_EQ(Shown(), c.rows);
        // The list goes before the window it was built over. Use replaces root before list, so a
        // list left here would outlive its window in the next pass.
        list.reset();
        root.reset();
    }
}

TEST_F(ActiveCalls, TheSelectionSurvivesARefillByItsIndex)
{
    Use(kFullSkin);
    phone->SelectLine(9);
    phone->SetCurrentCall(LineCall("c"));
    phone->AddHeldCall(LineCall("h1"));
    CCall* second = LineCall("h2");
    phone->AddHeldCall(second);
    ASSERT_EQ(list->Fill(*phone, nullptr), 5u);
    // The rows are Anchor.Call, c, Anchor.Hold, h1, h2, so index 3 is h1.
    list->Select(3, false);
    // RemoveCall only takes the call out of the model; the test deletes it afterwards, so that the
    // model never holds a freed call.
    phone->RemoveCall(second);
    delete second;
    EXPECT_EQ(list->Fill(*phone, nullptr), 4u);
    EXPECT_EQ(list->GetSelection(false), 3) << "the fourth row stays selected";
    CCall* first = phone->GetHeldCalls().Item(0);
    phone->RemoveCall(first);
    delete first;
    // Only Anchor.Call and c are left. The kept index 3 is beyond them and becomes 2 - 1 = 1.
    EXPECT_EQ(list->Fill(*phone, nullptr), 2u);
    EXPECT_EQ(list->GetSelection(false), 1) << "past the end: the last row";
}

TEST_F(ActiveCalls, ARowShowsItsCallAndEnablesItsButtonsOnceEstablished)
{
    phone.reset();
    WriteSettingsFile("Config.xml", ConfigWithAccounts(kAlice));
    MakePhone();
    phone->ApplyOptions();
    // Set before Fill, which puts the volume into the row's slider.
    phone->GetOptions().audio.outputVolume = 35;
    Use(kFullSkin);
    CCall* call = phone->CreateCall(nullptr, "555", "");
    ASSERT_NE(call, nullptr);
    phone->SetCurrentCall(call);
    list->Fill(*phone, nullptr);
    CEntryActive* row = RowOf(call);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->GetSkin()->FindChild("Active.Hold")->IsEnabled()) << "dialing";
    EXPECT_FALSE(row->GetSkin()->FindChild("Active.Menu")->IsEnabled());
    EXPECT_EQ(dynamic_cast<CSlider*>(row->GetSkin()->FindChild("Volume.Speaker"))->GetValue(), 35);

    Deliver([](CallManagerCallbacks* cb) { cb->OnCallConnected(2000, 1); });
    ASSERT_EQ(call->GetState(), kCallEstablished);
    // The buttons are set by Fill, not by the change of state, so an established call keeps its
    // dialing look until then.
    EXPECT_FALSE(row->GetSkin()->FindChild("Active.Hold")->IsEnabled()) << "until the next fill";
    list->Fill(*phone, nullptr);
    row = RowOf(call);
    EXPECT_TRUE(row->GetSkin()->FindChild("Active.Hold")->IsEnabled());

    wxBitmap bitmap(200, 30);
    wxMemoryDC dc(bitmap);
    row->Draw(dc, wxRect(0, 0, 200, 30), wxRect(0, 0, 200, 30));
    EXPECT_EQ(row->GetSkin()->FindChild("Active.Phone")->GetText(), "555");
    EXPECT_EQ(row->GetSkin()->FindChild("Active.Status")->GetText(), call->GetStateText());
    EXPECT_EQ(row->GetSkin()->FindChild("Active.Account")->GetText(), "alice");
    // Only hours and minutes are compared, as the seconds depend on how long the test took to get
    // here.
    EXPECT_TRUE(row->GetSkin()->FindChild("Active.Duration")->GetText().StartsWith("00:00:"));

    // A row whose call has left the line slots draws nothing until the next fill.
    row->GetSkin()->FindChild("Active.Phone")->SetText("");
    // The call is out of its line slot but not yet deleted, so the text cleared above stays empty
    // only because Draw skips such a row.
    phone->RemoveCall(call);
    row->Draw(dc, wxRect(0, 0, 200, 30), wxRect(0, 0, 200, 30));
    EXPECT_EQ(row->GetSkin()->FindChild("Active.Phone")->GetText(), "");
    delete call;
    list->Fill(*phone, nullptr);
    EXPECT_EQ(Shown(), Rows{"Anchor.None"});
}

}  // namespace
