// Skinned dialogs, frames and panels as a user meets them under openbox:
// shapes on the screen, Escape and Enter, accelerators, captions, a modal
// dialog that blocks only its parent, resizing, keep-above and links.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <cstdlib>
#include <functional>

#include "binding_fixture.h"
#include "skin/skinned_dlg.h"
#include "skin/skinned_frm.h"
#include "skin/skinned_pnl.h"
#include "skin/skinned_window_settings.h"
#include "foundation/desktop.h"
#include "skin/command_events.h"
#include "skin/drag_manager.h"
#include "skin/static.h"

namespace {

// The commands a window got, in order, and key presses seen by its char hook.
struct CommandLog {
    std::vector<int> ids;
    int keys = 0;
    bool Has(int id) const { return std::find(ids.begin(), ids.end(), id) != ids.end(); }
};

// A dialog that ends its modal loop on 5100 and 5101 and whose validation the test decides.
class CTestDlg : public CSkinnedDlg {
public:
    CTestDlg(CWindow* skin, wxWindow* parent, const wxString& title, CommandLog* log)
        : CSkinnedDlg(skin, parent, wxID_ANY, title, wxBORDER_NONE), m_log(log)
    {
        Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
            ++m_log->keys;
            event.Skip();
        });
        for (int id : {kCommandAffirmative, kCommandEscape})
            Bind(
                wxEVT_BUTTON,
                [this](wxCommandEvent& event) {
                    m_log->ids.push_back(event.GetId());
                    OnEndModalCommand(event);
                },
                id);
    }
    bool Validate() override
    {
        ++validations;
        return valid;
    }

    bool valid = false;
    int validations = 0;

private:
    CommandLog* m_log;
};

class SkinnedWindows : public SkinWindowTest {
protected:
    void SetUp() override
    {
        SkinWindowTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        openbox = std::make_unique<COpenbox>();
        ASSERT_TRUE(openbox->WaitReady());
        ASSERT_TRUE(skin->AddCommand("Go", 1201, 0, 0));
        ASSERT_TRUE(skin->AddCommand("Open", 1008, 'O', wxACCEL_CTRL));
        ASSERT_TRUE(skin->AddCommand("URL", kCommandOpenUrl, 0, 0));
        ASSERT_TRUE(LoadSkin(R"(<Color name="Back" color="#dcdcdc"/><Color name="Blue" color="#3c64c8"/>
            <Color name="Green" color="#3caa46"/><Color name="Red" color="#c83232"/><Color name="Grey" color="#808080"/>
            <Color name="Round" color="#3c64c8" radius="30"/>
            <Style name="Face" normal="Blue" active="Green" pressed="Red" disabled="Grey"/>
            <Print name="Caption" size="14" font="DejaVu Sans" color="#ffffff"/>
            <Print name="Dark" size="14" font="DejaVu Sans" color="#000000"/>)"));
    }
    void TearDown() override
    {
        SetInPlaceEditing(false);
        SetAlwaysOnTopOption(nullptr);
        SkinWindowTest::TearDown();
    }
    // A root of the given size and brush with a caption, the "Go" button and the keyed "Open" button.
    static CDialog* Tree(int width, int height, const char* brush = "Back", const char* extra = "")
    {
        auto* root = MakeElement<CDialog>("<Dialog name='Root' width='" + std::to_string(width) + "' height='" +
                                          std::to_string(height) + "' brush='" + brush + "' " + extra + "/>");
        root->AddChild(MakeElement<CStatic>(
            R"(<Static name="Window.Caption" text="From the skin" left="40" top="10" width="220" height="24" style="Dark"/>)"));
        root->AddChild(MakeElement<CButton>(
            R"(<Button name="Go" text="Go" left="40" top="50" width="100" height="40" brush="Face" style="Caption"/>)"));
        root->AddChild(MakeElement<CButton>(
            R"(<Button name="Open" text="Open" left="160" top="50" width="100" height="40" brush="Face" style="Caption"/>)"));
        return root;
    }
    // A frame that logs its commands, menu commands (accelerators) and keys.
    CSkinnedFrm* Frame(const wxString& title, CommandLog* log, CWindow* tree = nullptr)
    {
        auto* frame = new CSkinnedFrm(tree ? tree : Tree(300, 120), nullptr, wxID_ANY, title, wxBORDER_NONE);
        frame->Bind(wxEVT_BUTTON, [log](wxCommandEvent& event) { log->ids.push_back(event.GetId()); });
        frame->Bind(wxEVT_MENU, [log](wxCommandEvent& event) { log->ids.push_back(event.GetId()); });
        frame->Bind(wxEVT_CHAR_HOOK, [log](wxKeyEvent& event) {
            ++log->keys;
            event.Skip();
        });
        return frame;
    }
    // Whether the keyboard focus is in the window: keys sent now reach it.
    static bool HasKeyboard(wxTopLevelWindow* window)
    {
        wxWindow* focus = wxWindow::FindFocus();
        return window->IsActive() && focus && wxGetTopLevelParent(focus) == window;
    }
    // Whether the window has the keyboard; when not, asks the window manager
    // (at most twice a second) to activate it: openbox may leave a new window
    // unfocused when another one had input more recently.
    static bool TakeKeyboard(wxTopLevelWindow* window)
    {
        static std::chrono::steady_clock::time_point lastAsked;
        if (HasKeyboard(window))
            return true;
        auto now = std::chrono::steady_clock::now();
        if (window->IsShown() && now - lastAsked > std::chrono::milliseconds(500)) {
            lastAsked = now;
            window->Raise();
        }
        return false;
    }
    // Shows the window and waits until the server shows it and it has the keyboard.
    static void ShowActive(wxTopLevelWindow* window)
    {
        window->Show();
        ASSERT_TRUE(WaitViewable(std::string(window->GetTitle().utf8_str())));
        ASSERT_TRUE(Until([&] { return TakeKeyboard(window); })) << window->GetTitle();
    }
    // Runs every event queued until now (posted commands included).
    static void Drain()
    {
        bool done = false;
        wxTheApp->CallAfter([&] { done = true; });
        ASSERT_TRUE(Until([&] { return done; }));
    }
    // A key through XTest, and its arrival at the window's char hook.
    static void Key(const char* key, CommandLog& log)
    {
        int before = log.keys;
        RunShell(std::string("xdotool key ") + key);
        ASSERT_TRUE(Until([&] { return log.keys > before; })) << key;
        Drain();
    }

    // Where the client point of the window lies on the screen.
    static wxPoint Screen(wxWindow* window, int x, int y) { return window->ClientToScreen(wxPoint(x, y)); }
    static bool Near(const wxColour& a, const wxColour& b, int tolerance = 24)
    {
        return std::abs(a.Red() - b.Red()) <= tolerance && std::abs(a.Green() - b.Green()) <= tolerance &&
               std::abs(a.Blue() - b.Blue()) <= tolerance;
    }
    // Moves a shown top-level window and waits until the server has it there.
    static void MoveTo(wxTopLevelWindow* window, int x, int y)
    {
        window->Move(x, y);
        ASSERT_TRUE(Until([&] { return Screen(window, 0, 0) == wxPoint(x, y); })) << window->GetTitle();
    }

    std::unique_ptr<COpenbox> openbox;
};

// Steps run one after the other from a timer while a modal loop runs (a
// blocking wait there would stall the loop): each step is retried on every
// tick until it returns true. Past the deadline the dialog is ended with 5001
// and the test fails. The next tick is counted from the end of a step, so
// steps slower than the interval still leave the loop its idle time (posted
// events, focus).
class CModalScript : public wxTimer {
public:
    CModalScript(wxDialog* dialog, std::vector<std::function<bool()>> steps)
        : m_dialog(dialog), m_steps(std::move(steps)), m_deadline(std::chrono::steady_clock::now() + std::chrono::seconds(30))
    {
        StartOnce(kTickMilliseconds);
    }
    ~CModalScript() override { Stop(); }
    void Notify() override
    {
        if (m_next < m_steps.size() && m_steps[m_next]())
            ++m_next;
        if (!m_stopped && m_dialog && m_dialog->IsModal() && std::chrono::steady_clock::now() > m_deadline) {
            ADD_FAILURE() << "modal dialog still open at step " << m_next;
            m_stopped = true;
            m_dialog->EndModal(kCommandTerminate);
        }
        StartOnce(kTickMilliseconds);
    }
    bool Finished() const { return m_next == m_steps.size(); }

private:
    static constexpr int kTickMilliseconds = 20;

    wxWeakRef<wxDialog> m_dialog;
    std::vector<std::function<bool()>> m_steps;
    size_t m_next = 0;
    bool m_stopped = false;
    std::chrono::steady_clock::time_point m_deadline;
};

TEST_F(SkinnedWindows, EscapeInAFrameFollowsItsEscapeIdAndAcceleratorsReachIt)
{
    CommandLog log;
    CSkinnedFrm* frame = Frame("frame keys", &log);
    ShowActive(frame);
    SaveScreenshot(frame, "frame_keys");
    Key("Escape", log);
    Key("Return", log);
    EXPECT_TRUE(log.ids.empty());
    frame->SetEscapeId(kCommandEscape);
    Key("Escape", log);
    EXPECT_EQ(log.ids, std::vector<int>{kCommandEscape});
    RunShell("xdotool key ctrl+o");
    EXPECT_TRUE(Until([&] { return log.Has(1008); }));
}


TEST_F(SkinnedWindows, ANativeControlKeepsTheFocusAndTheFrameStillHearsEscape)
{
    CommandLog log;
    CSkinnedFrm* frame = Frame("frame with an entry", &log);
    frame->SetEscapeId(kCommandEscape);
    auto* entry = new wxTextCtrl(frame, wxID_ANY, "", wxPoint(40, 96), wxSize(220, 20));
    ShowActive(frame);
    ASSERT_TRUE(Until([&] { return wxWindow::FindFocus() == entry; }));
    RunShell("xdotool type abc");
    ASSERT_TRUE(Until([&] { return entry->GetValue() == "abc"; }));
    SaveScreenshot(frame, "frame_with_entry");
    Key("Escape", log);
    EXPECT_EQ(log.ids, std::vector<int>{kCommandEscape});
    EXPECT_EQ(entry->GetValue(), "abc");
}

TEST_F(SkinnedWindows, EscapeEndsADialogWithoutValidationAndEnterOnlyWhenValid)
{
    CommandLog log;
    CTestDlg dialog(Tree(300, 120), nullptr, "dialog keys", &log);
    int keysBefore = 0;
    bool drained = false;
    std::vector<int> idsWhileEditing;
    bool modalAfterRefusal = false;
    int validationsAfterRefusal = -1;
    CModalScript script(&dialog, {
        [&] {
            if (!dialog.IsShown() || !TakeKeyboard(&dialog))
                return false;
            SaveScreenArea(wxRect(dialog.GetScreenPosition(), dialog.GetClientSize()), "dialog_keys");
            // An in-place editor is open: neither key acts on the dialog.
            SetInPlaceEditing(true);
            keysBefore = log.keys;
            RunShell("xdotool key Escape key Return");
            return true;
        },
        [&] {
            if (log.keys < keysBefore + 2)
                return false;
            wxTheApp->CallAfter([&] { drained = true; });
            return true;
        },
        [&] {
            if (!drained)
                return false;
            idsWhileEditing = log.ids;
            SetInPlaceEditing(false);
            RunShell("xdotool key Return");
            return true;
        },
        [&] {
            if (!log.Has(kCommandAffirmative))
                return false;
            modalAfterRefusal = dialog.IsModal();
            validationsAfterRefusal = dialog.validations;
            dialog.valid = true;
            RunShell("xdotool key Return");
            return true;
        },
    });
    EXPECT_EQ(dialog.ShowModal(), kCommandAffirmative);
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(idsWhileEditing.empty());
    EXPECT_TRUE(modalAfterRefusal);
    EXPECT_EQ(validationsAfterRefusal, 1);
    EXPECT_EQ(dialog.validations, 2);
    EXPECT_EQ(log.ids, (std::vector<int>{kCommandAffirmative, kCommandAffirmative}));

    CommandLog escapeLog;
    CTestDlg refused(Tree(300, 120), nullptr, "dialog escape", &escapeLog);
    CModalScript escape(&refused, {[&] {
                            if (!refused.IsShown() || !TakeKeyboard(&refused))
                                return false;
                            RunShell("xdotool key Escape");
                            return true;
                        }});
    EXPECT_EQ(refused.ShowModal(), kCommandEscape);
    EXPECT_TRUE(escape.Finished());
    EXPECT_EQ(refused.validations, 0);
    EXPECT_EQ(escapeLog.ids, std::vector<int>{kCommandEscape});
}

TEST_F(SkinnedWindows, EndModalEndsAtOnceOnlyForTerminateEscapeAndNo)
{
    for (int code : std::vector<int>{kCommandTerminate, kCommandEscape, kCommandNo, kCommandAffirmative, kCommandYes, 1201}) {
        CommandLog log;
        CTestDlg dialog(Tree(300, 120), nullptr, "end modal", &log);
        bool stillModal = false;
        CModalScript script(&dialog, {[&] {
                                          if (!dialog.IsShown())
                                              return false;
                                          dialog.EndModal(code);
                                          stillModal = dialog.IsModal();
                                          dialog.valid = true;
                                          dialog.EndModal(code);
                                          return true;
                                      }});
        EXPECT_EQ(dialog.ShowModal(), code);
        bool unconditional = code == kCommandTerminate || code == kCommandEscape || code == kCommandNo;
        EXPECT_EQ(stillModal, !unconditional) << code;
        EXPECT_EQ(dialog.validations, unconditional ? 0 : 2) << code;
    }
}

TEST_F(SkinnedWindows, AnEmptyTitleKeepsTheSkinsCaption)
{
    CommandLog log;
    CTestDlg untitled(Tree(300, 120), nullptr, "", &log);
    CTestDlg titled(Tree(300, 120), nullptr, "Given title", &log);
    CSkinnedFrm* frame = Frame("", &log);
    EXPECT_EQ(untitled.GetSkin()->FindChild("Window.Caption")->GetText(), "From the skin");
    EXPECT_EQ(titled.GetSkin()->FindChild("Window.Caption")->GetText(), "Given title");
    EXPECT_EQ(frame->GetSkin()->FindChild("Window.Caption")->GetText(), "From the skin");
    // Without a caption element there is nothing to set, and nothing breaks.
    CTestDlg bare(MakeElement<CDialog>(R"(<Dialog name="Bare" width="100" height="60" brush="Back"/>)"), nullptr,
                  "No caption here", &log);
    EXPECT_EQ(bare.GetSkin()->FindChild("Window.Caption"), nullptr);
    untitled.Show();
    ASSERT_TRUE(Until([&] { return untitled.IsShownOnScreen(); }));
    ASSERT_TRUE(Until([&] { return ScreenPixel(Screen(&untitled, 150, 60)) != wxColour(); }));
    SaveScreenshot(&untitled, "dialog_skin_caption");
}

TEST_F(SkinnedWindows, AWindowDestroyedWhilePressedLetsTheMouseGo)
{
    CommandLog log;
    // As in the program: top-level windows move when dragged by their background.
    CDragManager drags;
    // On the background the press starts a move; on the button the element holds it.
    for (wxPoint at : {wxPoint(280, 105), wxPoint(90, 70)}) {
        auto* dialog = new CTestDlg(Tree(300, 120), nullptr, "pressed while it goes", &log);
        ShowActive(dialog);
        if (HasFatalFailure())
            return;
        wxPoint screen = Screen(dialog, at.x, at.y);
        RunShell("xdotool mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y) + " mousedown 1");
        ASSERT_TRUE(Until([&] { return wxWindow::GetCapture() == dialog; })) << at.x;
        // Closed from code (the caller hung up) before the user lets go.
        delete dialog;
        EXPECT_EQ(wxWindow::GetCapture(), nullptr) << at.x;
        RunShell("xdotool mouseup 1");
    }
    // The next window takes and leaves the mouse as usual.
    auto* next = new CTestDlg(Tree(300, 120), nullptr, "the next one", &log);
    next->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) { log.ids.push_back(event.GetId()); }, 1201);
    ShowActive(next);
    wxPoint button = Screen(next, 90, 70);
    RunShell("xdotool mousemove " + std::to_string(button.x) + " " + std::to_string(button.y) + " click 1");
    EXPECT_TRUE(Until([&] { return log.Has(1201); }));
    EXPECT_EQ(wxWindow::GetCapture(), nullptr);
    delete next;
}

TEST_F(SkinnedWindows, TransparentCornersAreCutOnTheFirstPaint)
{
    CommandLog log;
    CTestDlg dialog(Tree(300, 160, "Round"), nullptr, "rounded dialog", &log);
    CSkinnedFrm* frame = Frame("rounded frame", &log, Tree(300, 160, "Round"));
    // What the screen shows where the windows will be: the root window alone.
    wxPoint dialogAt = dialog.GetScreenPosition();
    std::map<std::pair<int, int>, wxColour> before;
    auto corners = [](int w, int h) {
        return std::vector<wxPoint>{{1, 1}, {w - 2, 1}, {1, h - 2}, {w - 2, h - 2}};
    };
    for (const wxPoint& corner : corners(300, 160))
        before[{corner.x + dialogAt.x, corner.y + dialogAt.y}] = ScreenPixel(dialogAt + corner);
    dialog.Show();
    ASSERT_TRUE(WaitViewable("rounded dialog"));
    // Where the server has the window: the toolkit's own idea of a top-level
    // window's position may lag behind the window manager's placement.
    ASSERT_TRUE(Until([&] { return Screen(&dialog, 0, 0) == dialogAt; }));
    ASSERT_TRUE(Until([&] { return Near(ScreenPixel(Screen(&dialog, 150, 130)), wxColour(0x3c, 0x64, 0xc8)); }));
    SaveScreenArea(wxRect(dialogAt - wxPoint(10, 10), wxSize(320, 180)), "rounded_dialog");
    for (const wxPoint& corner : corners(300, 160))
        EXPECT_EQ(ScreenPixel(dialogAt + corner), (before[{corner.x + dialogAt.x, corner.y + dialogAt.y}]))
            << corner.x << "," << corner.y;
    EXPECT_TRUE(Near(ScreenPixel(Screen(&dialog, 30, 80)), wxColour(0x3c, 0x64, 0xc8)));

    // A frame the same, wherever openbox puts it: the corners show what lies behind.
    dialog.Hide();
    frame->Show();
    ASSERT_TRUE(WaitViewable("rounded frame"));
    MoveTo(frame, 400, 300);
    wxColour behind = ScreenPixel(wxPoint(395, 295));
    ASSERT_TRUE(Until([&] { return Near(ScreenPixel(Screen(frame, 150, 130)), wxColour(0x3c, 0x64, 0xc8)); }));
    SaveScreenArea(wxRect(390, 290, 320, 180), "rounded_frame");
    for (const wxPoint& corner : corners(300, 160))
        EXPECT_EQ(ScreenPixel(Screen(frame, corner.x, corner.y)), behind) << corner.x << "," << corner.y;
}

TEST_F(SkinnedWindows, PanelsAreNeverShaped)
{
    CommandLog log;
    CSkinnedFrm* frame = Frame("frame with a panel", &log, Tree(300, 160));
    auto* panel = new CSkinnedPnl(MakeElement<CDialog>(R"(<Dialog name="Page" width="120" height="60" brush="Round"/>)"),
                                  frame, wxID_ANY, wxPoint(170, 95), wxSize(120, 60), 0);
    frame->Show();
    ASSERT_TRUE(WaitViewable("frame with a panel"));
    MoveTo(frame, 400, 300);
    wxColour behind = ScreenPixel(wxPoint(395, 295));
    ASSERT_TRUE(Until([&] { return Near(ScreenPixel(panel->ClientToScreen(wxPoint(60, 30))), wxColour(0x3c, 0x64, 0xc8)); }));
    SaveScreenshot(frame, "frame_with_panel");
    for (const wxPoint& corner : {wxPoint(1, 1), wxPoint(118, 1), wxPoint(1, 58), wxPoint(118, 58)}) {
        wxColour seen = ScreenPixel(panel->ClientToScreen(corner));
        EXPECT_NE(seen, behind) << corner.x << "," << corner.y;
        // The frame's own grey shows through the panel's unpainted corners.
        EXPECT_TRUE(Near(seen, wxColour(0xdc, 0xdc, 0xdc))) << corner.x << "," << corner.y;
    }
}

TEST_F(SkinnedWindows, AModalDialogBlocksOnlyItsParent)
{
    CommandLog logA, logB, logDialog;
    CSkinnedFrm* a = Frame("parent A", &logA);
    CSkinnedFrm* b = Frame("other B", &logB);
    a->Show();
    b->Show();
    ASSERT_TRUE(WaitViewable("parent A"));
    ASSERT_TRUE(WaitViewable("other B"));
    MoveTo(a, 40, 40);
    MoveTo(b, 600, 40);
    // Small enough that A's "Go" shows beside it.
    auto* dialog = new CTestDlg(MakeElement<CDialog>(R"(<Dialog name="Small" width="120" height="50" brush="Red"/>)"), a,
                                "modal from A", &logDialog);
    // Constructed, not yet in its loop: the parent is still usable.
    EXPECT_TRUE(a->IsEnabled());
    bool bUsable = false;
    bool aBlockedDuringClicks = false;
    CModalScript script(dialog, {
        [&] {
            if (!dialog->IsShown() || a->IsEnabled())
                return false;
            bUsable = b->IsEnabled();
            SaveScreenArea(wxRect(0, 0, 960, 400), "modal_dialog_from_a");
            RunShell("xdotool mousemove " + At(b, 50, 60) + " click 1");
            return true;
        },
        [&] {
            if (!logB.Has(1201))
                return false;
            // A click on A, then one more on B: once B has the second, A has had its chance.
            RunShell("xdotool mousemove " + At(a, 50, 60) + " click 1 mousemove " + At(b, 60, 60) + " click 1");
            return true;
        },
        [&] {
            if (std::count(logB.ids.begin(), logB.ids.end(), 1201) < 2)
                return false;
            aBlockedDuringClicks = !a->IsEnabled();
            dialog->EndModal(kCommandEscape);
            return true;
        },
    });
    EXPECT_EQ(dialog->ShowModal(), kCommandEscape);
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(bUsable);
    EXPECT_TRUE(aBlockedDuringClicks);
    EXPECT_TRUE(logA.ids.empty());
    // Out of its loop but alive: the parent stays blocked until the dialog goes.
    EXPECT_FALSE(a->IsEnabled());
    delete dialog;
    EXPECT_TRUE(a->IsEnabled());
    logA.ids.clear();
    RunShell("xdotool mousemove " + At(a, 50, 60) + " click 1");
    EXPECT_TRUE(Until([&] { return logA.Has(1201); }));
}

TEST_F(SkinnedWindows, AResizedSizeableDialogFollowsWithItsRootAndShape)
{
    CommandLog log;
    CTestDlg dialog(Tree(300, 160, "Round", "sizeable='1'"), nullptr, "sizeable dialog", &log);
    ASSERT_TRUE(dialog.GetSkin()->IsSizeable());
    dialog.Show();
    ASSERT_TRUE(WaitViewable("sizeable dialog"));
    MoveTo(&dialog, 100, 100);
    wxColour behind = ScreenPixel(wxPoint(95, 95));
    dialog.SetClientSize(420, 240);
    ASSERT_TRUE(Until([&] { return dialog.GetSkin()->GetRect().GetSize() == wxSize(420, 240); }));
    // Where the old bottom-right corner was cut, the bigger window is filled.
    ASSERT_TRUE(Until([&] { return Near(ScreenPixel(Screen(&dialog, 298, 158)), wxColour(0x3c, 0x64, 0xc8)); }));
    SaveScreenArea(wxRect(90, 90, 440, 260), "sizeable_dialog_resized");
    for (const wxPoint& corner : {wxPoint(1, 1), wxPoint(418, 1), wxPoint(1, 238), wxPoint(418, 238)})
        EXPECT_EQ(ScreenPixel(Screen(&dialog, corner.x, corner.y)), behind) << corner.x << "," << corner.y;
}

TEST_F(SkinnedWindows, KeepAboveFollowsTheAlwaysOnTopOption)
{
    CommandLog log;
    auto above = [](const wxString& title) {
        return WindowProperty(std::string(title.utf8_str()), "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") !=
               std::string::npos;
    };
    // Without a phone model's option, keep-above is left alone.
    CSkinnedFrm* plain = Frame("no option", &log);
    EXPECT_FALSE(plain->HasFlag(wxSTAY_ON_TOP));
    bool option = true;
    SetAlwaysOnTopOption([&] { return option; });
    CSkinnedFrm* frame = Frame("option on frame", &log);
    auto* dialog = new CTestDlg(Tree(300, 120), nullptr, "option on dialog", &log);
    option = false;
    CSkinnedFrm* off = Frame("option off frame", &log);
    for (wxTopLevelWindow* window : std::vector<wxTopLevelWindow*>{frame, dialog, off}) {
        window->Show();
        ASSERT_TRUE(WaitViewable(std::string(window->GetTitle().utf8_str())));
    }
    EXPECT_TRUE(Until([&] { return above("option on frame") && above("option on dialog"); }));
    EXPECT_FALSE(above("option off frame"));
    // The option changes: the main window broadcasts it.
    manager->Broadcast(1);
    EXPECT_TRUE(Until([&] { return above("option off frame"); }));
    manager->Broadcast(0);
    EXPECT_TRUE(Until([&] { return !above("option on frame") && !above("option on dialog") && !above("option off frame"); }));
}

TEST_F(SkinnedWindows, ALinkOpensItsOwnTextWithoutAShell)
{
    // The browser: a script that writes each argument it gets on a line.
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("kq_links_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::path opened = folder / "opened";
    std::filesystem::path marker = folder / "marker";
    std::filesystem::path browser = folder / "browser";
    {
        std::ofstream script(browser);
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " << opened.string() << "\n";
    }
    std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    SetRuntimeBrowser(true, wxString::FromUTF8(browser.string()));
    std::string url = "https://example.org/a b?q=$(touch " + marker.string() + ")&r=;ls";
    CommandLog log;
    CWindow* tree = Tree(300, 160);
    tree->AddChild(MakeElement<CButton>(R"(<Button name="Link" event="URL" left="40" top="100" width="100" height="40" brush="Face" style="Caption"/>)"));
    tree->AddChild(MakeElement<CButton>(R"(<Button name="Empty" event="URL" left="160" top="100" width="100" height="40" brush="Face" style="Caption"/>)"));
    tree->FindChild("Link")->SetText(wxString::FromUTF8(url.c_str()));
    ASSERT_EQ(tree->FindChild("Link")->GetId(), kCommandOpenUrl);
    auto* dialog = new CTestDlg(tree, nullptr, "links", &log);
    dialog->Show();
    ASSERT_TRUE(WaitViewable("links"));
    MoveTo(dialog, 100, 100);
    SaveScreenshot(dialog, "dialog_links");
    // No element, an element without text: nothing is opened.
    PostCommandData(dialog, kCommandOpenUrl, nullptr);
    RunShell("xdotool mousemove " + At(dialog, 210, 120) + " click 1");
    RunShell("xdotool mousemove " + At(dialog, 90, 120) + " click 1");
    ASSERT_TRUE(Until([&] {
        std::ifstream in(opened);
        std::string line;
        return static_cast<bool>(std::getline(in, line));
    }));
    Drain();
    std::ifstream in(opened);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines, std::vector<std::string>{url});
    EXPECT_FALSE(std::filesystem::exists(marker));
    SetRuntimeBrowser(false, wxString());
    std::filesystem::remove_all(folder);
}

}  // namespace
