// Every window description of the default skin opened for real under the
// test display, at the plain scale and at one and a half: dialogs and frames
// as skinned dialogs, pages and strips as skinned panels, list entries inside
// a list, the tray menu as a menu. Each is saved as a screenshot; a window that
// paints one colour only, or a one-line text wider than its element, fails.
// One test per scale opens the pack once and goes through every window, one
// after the other; each failure names its window.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "default_skin_fixture.h"
#include "desktop_fixture.h"
// After the fixture, which takes back the X macros that collide with the toolkit.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include "skin/check.h"
#include "skin/dialog.h"
#include "skin/entry.h"
#include "skin/label.h"
#include "skin/native.h"
#include "skin/print.h"
#include "skin/select.h"
#include "skin/simple.h"
#include "skin/skin_menu.h"
#include "skin/skin_manager.h"
#include "skin/skinned_dlg.h"
#include "skin/skinned_frm.h"
#include "skin/skinned_pnl.h"
#include "skin/state.h"

namespace {

// How a description is shown: its own window, a panel inside a frame, a row of a list, a menu.
enum class Host { Dialog, Panel, Entry, Menu };

Host HostOf(const std::string& name)
{
    static const std::set<std::string> panels = {
        "Dialog.Contact", "Dialog.History", "Dialog.Active", "Dialog.DialPad", "Dialog.SignUp", "Dialog.Browse",
        "Dialog.CodecOptions", "Dialog.AccountOptionsDeleteAccount", "Dialog.AccountOptionsRegisterAccount",
        "Dialog.AccountOptionsUnregisterAccount", "Dialog.AccountOptionsRefreshAccounts",
        "Dialog.Chat.Avatar.Profile", "Dialog.Chat.Avatar.Contact"};
    if (name == "Menu.Tray")
        return Host::Menu;
    if (panels.count(name))
        return Host::Panel;
    if (name.rfind("Dialog.", 0) == 0)
        return Host::Dialog;
    return Host::Entry;
}

// A row that shows one description, owned by the row.
class CDescriptionEntry : public CEntry {
public:
    explicit CDescriptionEntry(CWindow* tree) : CEntry(tree), m_tree(tree) {}

private:
    std::unique_ptr<CWindow> m_tree;
};

// The text visual an element draws its text with, in its current state.
CLabel* LabelOf(CWindow* element)
{
    auto* simple = dynamic_cast<CSimple*>(element);
    CVisual* visual = simple ? simple->GetStyle() : nullptr;
    for (int depth = 0; visual && depth < 4; ++depth) {
        if (auto* label = dynamic_cast<CLabel*>(visual))
            return label;
        if (auto* state = dynamic_cast<CState*>(visual))
            visual = state->Choose(element->GetFlags());
        else if (auto* check = dynamic_cast<CCheck*>(visual))
            visual = check->Choose(element->GetFlags());
        else
            break;
    }
    return nullptr;
}

// "element: text (needs N px, has M px)" for every shown one-line text wider than its element.
void CollectTooWide(CWindow* element, std::vector<std::string>& problems)
{
    for (CWindow* child = element->GetFirstChild(); child; child = child->GetNext()) {
        if (!child->IsShown())
            continue;
        CollectTooWide(child, problems);
        CLabel* label = LabelOf(child);
        wxString text = child->GetText();
        if (!label || text.empty() || text.Contains("\n") || (child->GetFlags() & kElementMultiline))
            continue;
        wxRect box = child->GetAbsoluteRect();
        if (auto* print = dynamic_cast<CPrint*>(label))
            box = print->Inner(box);
        wxBitmap bitmap(4, 4);
        wxMemoryDC dc(bitmap);
        dc.SetFont(label->GetFont());
        wxSize extent = dc.GetTextExtent(text);
        if (extent.x > box.width)
            problems.push_back(std::string(child->GetName().utf8_str()) + ": \"" + std::string(text.utf8_str()) +
                               "\" needs " + std::to_string(extent.x) + " px, has " + std::to_string(box.width));
    }
}

// Texts the program puts into a window, long as real ones get, so the screenshots show a used window
// and the width check sees them.
void FillSampleTexts(CWindow* element)
{
    static const std::map<std::string, std::string> samples = {
        {"contact.name", "Alexandra Whitfield"}, {"contact.full", "Alexandra J. Whitfield"},
        {"contact.phone", "+44 20 7946 0321"}, {"contact.account", "office@sip.example.com"},
        {"history.caller", "Alexandra Whitfield"}, {"history.phone", "+44 20 7946 0321"},
        {"history.smartdate", "12:41:07"}, {"history.datetime", "2026-12-16 12:41"}, {"history.duration", "00:03:12"},
        {"active.name", "Alexandra Whitfield"}, {"active.phone", "+44 20 7946 0321"}, {"active.status", "On hold"},
        {"active.duration", "01:03:12"}, {"active.info", "G.722 over SIP, encrypted"},
        {"incoming.name", "Alexandra Whitfield"}, {"incoming.phone", "+44 20 7946 0321"},
        {"incoming.account", "to office@sip.example.com"}, {"device.name", "Built-in Audio Analog Stereo"},
        {"account.name", "Example Telecom"}, {"account.host", "sip.example.com"}, {"invite.name", "Jordan Ellis"},
        {"privacy.phone", "sip:sales@example.com"}, {"service.name", "Example Mail"},
        {"call.info.phone.value", "+44 20 7946 0321"}, {"call.info.state.value", "Talking"},
        {"call.info.codec.value", "G.722"}, {"call.info.length.value", "01:25"},
        {"static.search.result", "12 contacts found"}, {"static.invite.show", "Choose the friends to invite"},
        {"type.notify", "Alexandra is typing..."}, {"window.caption.name", "Alexandra Whitfield"}, {"acceptreject.message", "Alexandra asks you to take a call."}};
    for (CWindow* child = element->GetFirstChild(); child; child = child->GetNext()) {
        auto found = samples.find(std::string(child->GetName().Lower().utf8_str()));
        if (found != samples.end() && child->GetText().empty() && !dynamic_cast<CNative*>(child))
            child->SetText(wxString::FromUTF8(found->second.c_str()));
        FillSampleTexts(child);
    }
}

// The number of colours in the picture, counted up to 16.
size_t CountColours(const wxImage& image)
{
    if (!image.IsOk())
        return 0;
    std::set<uint32_t> colours;
    const unsigned char* data = image.GetData();
    for (int i = 0; i < image.GetWidth() * image.GetHeight() && colours.size() < 16; ++i)
        colours.insert(uint32_t(data[3 * i]) << 16 | uint32_t(data[3 * i + 1]) << 8 | data[3 * i + 2]);
    return colours.size();
}

bool SamePixels(const wxImage& a, const wxImage& b)
{
    return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + 3 * a.GetWidth() * a.GetHeight(), b.GetData());
}

std::string ScaleName(const ::testing::TestParamInfo<long>& info)
{
    return "Scale" + std::to_string(info.param);
}

class DefaultSkinWindows : public DefaultSkinTest, public ::testing::WithParamInterface<long> {
protected:
    // One window manager for the whole program: windows of one test must not
    // meet an instance that is just stopping.
    static void TearDownTestSuite() { openbox.reset(); }
    void SetUp() override
    {
        REQUIRE_GUI_TOOLKIT();
        REQUIRE_PROGRAMS("openbox", "xwininfo");
        if (!openbox) {
            RunShell("xprop -root -remove _NET_SUPPORTING_WM_CHECK 2>/dev/null");
            openbox = std::make_unique<COpenbox>();
            ASSERT_TRUE(openbox->WaitReady());
        }
        LoadPack(GetParam());
        // The server's view of the windows, asked directly: no program started per question.
        display = XOpenDisplay(nullptr);
        ASSERT_TRUE(display);
    }
    void TearDown() override
    {
        if (display)
            XCloseDisplay(display);
        display = nullptr;
        DefaultSkinTest::TearDown();
    }
    // Destroys every top-level window the last one left and waits until they are gone.
    void CloseWindows()
    {
        std::vector<wxWindow*> windows(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
        for (wxWindow* top : windows)
            top->Destroy();
        RunEventLoopUntil(
            [&] {
                wxTheApp->ProcessIdle();
                return std::none_of(windows.begin(), windows.end(),
                                    [](wxWindow* w) { return wxTheApp->IsScheduledForDestruction(w); });
            },
            std::chrono::seconds(5));
    }
    // Opens the description `name` as the program shows it and checks it (below).
    void OpenReadable(const std::string& name);

    std::string Title() const { return "pack " + m_name + " " + std::to_string(GetParam()); }
    std::string ShotName() const { return "default_skin_" + m_name + "_" + std::to_string(GetParam()); }

    // The top-level window's own window on the X server.
    static ::Window ServerWindow(wxTopLevelWindow* top)
    {
        GdkWindow* window = top->GetHandle() ? gtk_widget_get_window(top->GetHandle()) : nullptr;
        return window ? gdk_x11_window_get_xid(window) : 0;
    }
    // Whether the X server shows the window (mapped, and its ancestors too).
    bool Viewable(wxTopLevelWindow* top)
    {
        XWindowAttributes attributes;
        ::Window window = ServerWindow(top);
        return window && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    }
    // Where the X server has the window's origin: the window manager may still move it
    // after it is mapped, so a place seen twice running is taken as final.
    wxPoint ServerPlace(wxTopLevelWindow* top)
    {
        wxPoint last(-1, -1);
        for (int attempt = 0; attempt < 50; ++attempt) {
            int x = 0;
            int y = 0;
            ::Window child = 0;
            ::Window window = ServerWindow(top);
            if (window && XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) {
                if (wxPoint(x, y) == last)
                    return last;
                last = wxPoint(x, y);
            }
            RunEventLoopUntil([] { return false; }, std::chrono::milliseconds(100));
        }
        return last;
    }
    // Shows the top-level window, waits until the server shows it in its place
    // and saves the area; the picture, invalid when there is none.
    wxImage Shoot(wxTopLevelWindow* top, wxWindow* area)
    {
        top->Move(40, 40);
        top->Show();
        EXPECT_TRUE(RunEventLoopUntil([&] { return Viewable(top); }, std::chrono::seconds(15))) << Title();
        // Both origins from the server: a top-level window's own position is
        // the toolkit's last idea of it, which lags behind the window manager.
        wxPoint place = ServerPlace(top) + (area->ClientToScreen(wxPoint(0, 0)) - top->ClientToScreen(wxPoint(0, 0)));
        // On a loaded machine the paint may still be on its way: the picture is
        // taken once two shots in a row agree and show more than one colour.
        wxImage shot, previous;
        for (int attempt = 0; attempt < 40; ++attempt) {
            shot = GrabScreenArea(wxRect(place, area->GetClientSize()), display);
            if (SamePixels(shot, previous) && CountColours(shot) >= 3)
                break;
            previous = shot;
            // A paint that reached the window before the window manager resized it is lost: ask again.
            top->Refresh();
            area->Refresh();
            top->Update();
            RunEventLoopUntil([] { return false; }, std::chrono::milliseconds(150));
        }
        shotPath = SaveScreenImage(shot, ShotName());
        return shot;
    }

    static inline std::unique_ptr<COpenbox> openbox;
    std::unique_ptr<CSkinManager> manager;
    std::string m_name;  // the description open now
    Display* display = nullptr;
    std::string shotPath;  // where the last picture was saved
};

void DefaultSkinWindows::OpenReadable(const std::string& name)
{
    const wxString title = wxString::FromUTF8(Title().c_str());
    CWindow* tree = CSkin::CreateWindow(wxString::FromUTF8(name.c_str()));
    ASSERT_TRUE(tree) << name << " is not a description of the pack";
    tree->LoadTexts();
    FillSampleTexts(tree);
    // A message box shows one of its button panels, as the box does for its style.
    if (CWindow* panel = tree->FindChild("Panel.Button.OKCancel"); panel && name == "Dialog.MessageBox")
        panel->Show(true);
    wxImage shot;
    std::vector<std::string> tooWide;

    switch (HostOf(name)) {
    case Host::Menu: {
        std::unique_ptr<wxMenu> menu(BuildMenuFromSkin(new wxMenu, tree));
        EXPECT_GE(menu->GetMenuItemCount(), 3u);
        for (wxMenuItem* item : menu->GetMenuItems())
            if (!item->IsSeparator())
                EXPECT_FALSE(item->GetItemLabelText().empty()) << "an entry of " << name << " has no text";
        delete tree;
        return;
    }
    case Host::Dialog: {
        auto* dialog = new CSkinnedDlg(tree, nullptr, wxID_ANY, title, wxBORDER_NONE | wxFRAME_SHAPED);
        // A window taller or wider than the test screen (1280 x 1024) would be cut off on a laptop too.
        wxSize screen = wxGetDisplaySize();
        EXPECT_LE(tree->GetRect().width, screen.x) << name << " is wider than the screen";
        EXPECT_LE(tree->GetRect().height, screen.y) << name << " is taller than the screen";
        CollectTooWide(tree, tooWide);
        shot = Shoot(dialog, dialog);
        break;
    }
    case Host::Panel: {
        wxRect rect = tree->GetRect();
        auto* frame = new wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
        frame->SetBackgroundColour(wxColour(0x60, 0x60, 0x60));
        // Not smaller than the window manager lets a frame be, so the frame is the size asked for.
        frame->SetClientSize(std::max(rect.width + 20, 240), std::max(rect.height + 20, 120));
        auto* panel = new CSkinnedPnl(tree, frame, wxID_ANY, wxPoint(10, 10), rect.GetSize(), 0);
        CollectTooWide(tree, tooWide);
        shot = Shoot(frame, panel);
        break;
    }
    case Host::Entry: {
        // The row inside a list on a window of its own, as the pages show it.
        const long scale = GetParam();
        wxRect row = tree->GetRect();
        int width = static_cast<int>(320 * scale / kUnscaled);
        int height = row.height + static_cast<int>(20 * scale / kUnscaled);
        auto* host = new CDialog(CSkin::GetCurrent(), nullptr);
        host->SetSize(wxRect(0, 0, width, height));
        host->SetBrush("Card.Back", true);
        CPropertyBag* none = nullptr;
        auto* list = new CSelect(CSkin::GetCurrent(), none);
        list->SetSize(wxRect(static_cast<int>(10 * scale / kUnscaled), static_cast<int>(10 * scale / kUnscaled),
                             width - static_cast<int>(20 * scale / kUnscaled), row.height));
        host->AddChild(list);
        auto* entry = new CDescriptionEntry(tree);
        list->Append(entry);
        tree->SetSize(wxRect(0, 0, list->GetColumnWidth(), row.height));
        tree->UpdateState();
        auto* frame = new CSkinnedFrm(host, nullptr, wxID_ANY, title, wxBORDER_NONE);
        CollectTooWide(tree, tooWide);
        shot = Shoot(frame, frame);
        break;
    }
    }
    ASSERT_TRUE(shot.IsOk()) << "no screenshot of " << name;
    EXPECT_FALSE(shotPath.empty()) << name;
    EXPECT_GE(CountColours(shot), 3u) << name << " paints one colour only: " << shotPath;
    for (const std::string& problem : tooWide)
        ADD_FAILURE() << name << " at scale " << GetParam() << ": " << problem;
}

TEST_P(DefaultSkinWindows, EveryWindowOpensReadable)
{
    std::vector<std::string> failing;
    for (const std::string& name : DescriptionNames()) {
        SCOPED_TRACE(name + " at scale " + std::to_string(GetParam()));
        const int before = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        m_name = name;
        manager = std::make_unique<CSkinManager>();
        OpenReadable(name);
        CloseWindows();
        manager.reset();
        if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != before)
            failing.push_back(name);
    }
    EXPECT_TRUE(failing.empty()) << failing.size() << " windows failed: " << ::testing::PrintToString(failing);
}

INSTANTIATE_TEST_SUITE_P(EveryDescription, DefaultSkinWindows, ::testing::Values(1000L, 1500L), ScaleName);

}  // namespace
