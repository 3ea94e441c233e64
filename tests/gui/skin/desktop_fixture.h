// Real windows for the skin tests: openbox as the window manager, xdotool and
// xprop through the shell, screenshots as PNG files, and a host window that
// routes the mouse to an element tree as a skinned window does.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <wx/image.h>
#include <wx/imagpng.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "gui_test_support.h"
#include "run_shell.h"
// Xlib's macros that collide with names of the toolkit and the tests.
#undef Status
#undef None
#undef Bool
#undef True
#undef False
#include "skin/host_trees.h"
#include "skin/window.h"

extern char** environ;

// openbox on the test's display, stopped by its pid when the object goes.
class COpenbox {
public:
    COpenbox()
    {
        const char* argv[] = {"openbox", "--sm-disable", nullptr};
        if (::posix_spawnp(&m_pid, "openbox", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = -1;
    }
    ~COpenbox()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // Ready once it has announced itself on the root window through a check
    // window that exists (the property a stopped openbox left names a
    // destroyed window) and a window mapped now is managed. openbox names its
    // check window before it handles the requests to map windows, and a
    // request made in between may never be answered: the window is never shown.
    bool WaitReady()
    {
        if (m_pid <= 0)
            return false;
        return RunEventLoopUntil(
            [] {
                std::string check = RunShell("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null");
                size_t id = check.find("window id # ");
                if (id == std::string::npos)
                    return false;
                std::string window = check.substr(id + 12);
                window = window.substr(0, window.find_first_of(" \n"));
                return RunShell("xprop -id " + window + " _NET_WM_NAME 2>&1").find("Openbox") != std::string::npos &&
                       ManagesAWindowMappedNow();
            },
            std::chrono::seconds(30));
    }

private:
    // Maps a small probe window and waits (up to a second) for the window
    // manager to give it WM_STATE, which it sets on every window it manages;
    // the probe goes either way.
    static bool ManagesAWindowMappedNow()
    {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XMapWindow(display, probe);
        XSync(display, 0);
        const Atom wmState = XInternAtom(display, "WM_STATE", 0);
        bool managed = false;
        for (int attempt = 0; attempt < 50 && !managed; ++attempt) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, probe, wmState, 0, 2, 0, wmState, &type, &format, &count, &after, &data) ==
                Success)
                managed = type == wmState && count > 0;
            if (data)
                XFree(data);
            if (!managed)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XDestroyWindow(display, probe);
        XCloseDisplay(display);
        return managed;
    }

    pid_t m_pid = -1;
};

// A property of the top-level window titled `title`, as xprop reads it.
inline std::string WindowProperty(const std::string& title, const std::string& property)
{
    return RunShell("xprop -name '" + title + "' " + property + " 2>&1");
}

// Whether the top-level window titled `title` is mapped and viewable on the X server.
inline bool WaitViewable(const std::string& title)
{
    return RunEventLoopUntil(
        [&] { return RunShell("xwininfo -name '" + title + "' 2>/dev/null").find("IsViewable") != std::string::npos; },
        std::chrono::seconds(15));
}

// What the X server shows in the screen area `area`, read from the root
// window; an invalid image when the area is not wholly on the screen. Runs no
// events, so it can be called from inside a modal loop.
inline wxImage GrabScreenArea(const wxRect& area, Display* display = nullptr)
{
    Display* own = display ? nullptr : XOpenDisplay(nullptr);
    Display* server = display ? display : own;
    if (!server)
        return wxImage();
    wxImage image;
    if (XImage* shot = XGetImage(server, DefaultRootWindow(server), area.x, area.y, static_cast<unsigned>(area.width),
                                 static_cast<unsigned>(area.height), AllPlanes, ZPixmap)) {
        image.Create(area.width, area.height, false);
        unsigned char* rgb = image.GetData();
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x, rgb += 3) {
                unsigned long pixel = XGetPixel(shot, x, y);
                rgb[0] = (pixel >> 16) & 0xff;
                rgb[1] = (pixel >> 8) & 0xff;
                rgb[2] = pixel & 0xff;
            }
        XDestroyImage(shot);
    }
    if (own)
        XCloseDisplay(own);
    return image;
}

// Saves `image` as screenshots/<name>.png beside the test program; the path, empty when there is no picture.
inline std::string SaveScreenImage(const wxImage& image, const std::string& name)
{
    if (!image.IsOk())
        return std::string();
    std::filesystem::create_directories("screenshots");
    std::string path = "screenshots/" + name + ".png";
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    image.SaveFile(path, wxBITMAP_TYPE_PNG);
    return path;
}

// Saves what the X server shows in the screen area `area` as
// screenshots/<name>.png beside the test program; runs no events, so it can
// be called from inside a modal loop.
inline std::string SaveScreenArea(const wxRect& area, const std::string& name)
{
    return SaveScreenImage(GrabScreenArea(area), name);
}

// Saves what the X server shows of `window`'s client area (the whole screen
// for null) as screenshots/<name>.png beside the test program. Read from the
// server itself, so the picture is what a user would see.
inline std::string SaveScreenshot(wxWindow* window, const std::string& name)
{
    // The paint of the last state change first.
    if (window) {
        window->Refresh();
        window->Update();
    }
    RunEventLoopUntil([] { return false; }, std::chrono::milliseconds(100));
    // The client area's origin as the X server has it: a top-level window's
    // own position is the toolkit's last idea of where the frame went, which
    // lags behind the window manager's placement.
    return SaveScreenArea(window ? wxRect(window->ClientToScreen(wxPoint(0, 0)), window->GetClientSize())
                                 : wxRect(wxGetDisplaySize()),
                          name);
}

// The pixel the X server shows at a screen point: what a user sees there,
// whichever window (or the root window) it belongs to.
inline wxColour ScreenPixel(const wxPoint& at)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return wxColour();
    wxColour colour;
    if (XImage* shot = XGetImage(display, DefaultRootWindow(display), at.x, at.y, 1, 1, AllPlanes, ZPixmap)) {
        unsigned long pixel = XGetPixel(shot, 0, 0);
        colour.Set((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
        XDestroyImage(shot);
    }
    XCloseDisplay(display);
    return colour;
}

// The host of a test tree: a canvas inside a frame that paints the shown
// elements and routes the mouse like a skinned window: while an element is
// pressed it gets every event (with enter and leave as the pointer crosses
// it), otherwise the element under the pointer does.
class CTestHost : public wxWindow {
public:
    CTestHost(CWindow* root, const wxSize& size, const wxString& title = "skin test")
        : m_root(root)
    {
        m_frame = new wxFrame(nullptr, wxID_ANY, title, wxPoint(100, 100), wxDefaultSize);
        Create(m_frame, wxID_ANY, wxDefaultPosition, size);
        m_frame->SetClientSize(size);
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        RegisterHostTree(this, root);
        Bind(wxEVT_PAINT, &CTestHost::OnPaint, this);
        Bind(wxEVT_MOTION, &CTestHost::OnMouse, this);
        Bind(wxEVT_LEFT_DOWN, &CTestHost::OnMouse, this);
        Bind(wxEVT_LEFT_UP, &CTestHost::OnMouse, this);
        // A second press soon after the first comes as a double click; it is a press all the same.
        Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& event) {
            wxMouseEvent press(event);
            press.SetEventType(wxEVT_LEFT_DOWN);
            OnMouse(press);
        });
        Bind(wxEVT_LEAVE_WINDOW, &CTestHost::OnMouse, this);
        Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { CWindow::CancelPress(this); });
    }
    ~CTestHost() override { UnregisterHostTree(this); }

    wxFrame* Frame() const { return m_frame; }
    // The canvas takes input once the toolkit has drawn it on the server.
    bool WaitPainted()
    {
        return RunEventLoopUntil([this] { return m_painted; }, std::chrono::seconds(15));
    }
    void ShowFrame() { m_frame->Show(); }
    // Forgets the tree (which the test deletes) and destroys the frame.
    void Close()
    {
        UnregisterHostTree(this);
        m_root = nullptr;
        if (HasCapture())
            ReleaseMouse();
        m_frame->Destroy();
    }

private:
    void PaintTree(wxDC& dc, CWindow* element)
    {
        for (CWindow* child = element->GetFirstChild(); child; child = child->GetNext()) {
            if (!child->IsShown())
                continue;
            child->Paint(dc, child->GetAbsoluteRect());
            PaintTree(dc, child);
        }
    }
    void OnPaint(wxPaintEvent&)
    {
        wxPaintDC dc(this);
        m_painted = true;
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        if (m_root) {
            m_root->Paint(dc, m_root->GetAbsoluteRect());
            PaintTree(dc, m_root);
        }
    }
    void Send(CWindow* element, wxEventType type, const wxMouseEvent& from)
    {
        if (!element)
            return;
        wxMouseEvent event(from);
        event.SetEventType(type);
        element->OnMouse(event, this);
    }
    void OnMouse(wxMouseEvent& event)
    {
        if (!m_root)
            return;
        wxEventType type = event.GetEventType();
        CWindow* pressed = CWindow::GetPressedElement();
        if (pressed) {
            bool inside = type != wxEVT_LEAVE_WINDOW && pressed->GetAbsoluteRect().Contains(event.GetPosition());
            bool wasInside = CWindow::GetHoverElement() == pressed;
            if (inside != wasInside) {
                Send(pressed, inside ? wxEVT_ENTER_WINDOW : wxEVT_LEAVE_WINDOW, event);
                CWindow::SetHoverElement(inside ? pressed : nullptr);
            }
            if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_UP)
                Send(pressed, type, event);
            return;
        }
        CWindow* hit = type == wxEVT_LEAVE_WINDOW ? nullptr : m_root->HitTest(event.GetPosition());
        if (hit != CWindow::GetHoverElement()) {
            Send(CWindow::GetHoverElement(), wxEVT_LEAVE_WINDOW, event);
            Send(hit, wxEVT_ENTER_WINDOW, event);
            CWindow::SetHoverElement(hit);
        }
        if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_UP)
            Send(hit, type, event);
    }

    wxFrame* m_frame = nullptr;
    CWindow* m_root;
    bool m_painted = false;
};
