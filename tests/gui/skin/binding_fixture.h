// Skinned windows on the test's display for the binding and window tests: a
// skin manager, elements that log the mouse events they get, trees built in
// the test, and pointer moves repeated until the toolkit has seen them.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/xml/xml.h>
#include <wx/sstream.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "skin/button.h"
#include "skin/dialog.h"
#include "skin/skin_manager.h"
#include "skin_fixture.h"

// "name event" lines in the order the elements got them.
using MouseLog = std::vector<std::string>;

inline std::string MouseEventName(const wxMouseEvent& event)
{
    wxEventType type = event.GetEventType();
    if (type == wxEVT_ENTER_WINDOW)
        return "enter";
    if (type == wxEVT_LEAVE_WINDOW)
        return "leave";
    if (type == wxEVT_LEFT_DOWN)
        return "down";
    if (type == wxEVT_LEFT_UP)
        return "up";
    if (type == wxEVT_MOTION)
        return "motion";
    if (type == wxEVT_MOUSEWHEEL)
        return "wheel " + std::to_string(event.GetWheelRotation()) + " at " + std::to_string(event.GetX()) + "," +
               std::to_string(event.GetY());
    return "other";
}

// An element of class T that logs every mouse event it gets, then behaves as T.
template <typename T>
class CLogged : public T {
public:
    CLogged(CSkin* skin, CPropertyBag* node, MouseLog* log) : T(skin, node), m_log(log) {}
    CLogged* Clone() const override { return new CLogged(*this); }
    bool OnMouse(wxMouseEvent& event, wxWindow* host) override
    {
        m_log->push_back(std::string(this->GetName().utf8_str()) + " " + MouseEventName(event));
        return T::OnMouse(event, host);
    }

private:
    MouseLog* m_log;
};

// An element of class T read from one element tag's attributes.
template <typename T, typename... Extra>
T* MakeElement(const std::string& xml, Extra... extra)
{
    wxStringInputStream stream(wxString::FromUTF8(xml.c_str()));
    wxXmlDocument document(stream);
    CPropertyProp bag(document.GetRoot());
    return new T(CSkin::GetCurrent(), &bag, extra...);
}

class SkinWindowTest : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        REQUIRE_GUI_TOOLKIT();
        // Windows are managed by openbox, driven by xdotool and read back with xprop and xwininfo.
        REQUIRE_PROGRAMS("openbox", "xdotool", "xprop", "xwininfo");
        manager = std::make_unique<CSkinManager>();
    }
    void TearDown() override
    {
        // Destroyed windows leave the list at once but are deleted at idle
        // time: their trees must be gone before the next test moves the pointer.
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
        manager.reset();
        SkinTest::TearDown();
    }
    // Screen coordinates of a point in the window's client area, for xdotool.
    static std::string At(wxWindow* window, int x, int y)
    {
        wxPoint p = window->ClientToScreen(wxPoint(x, y));
        return std::to_string(p.x) + " " + std::to_string(p.y);
    }
    static bool Until(const std::function<bool()>& done, int seconds = 10)
    {
        return RunEventLoopUntil(done, std::chrono::seconds(seconds));
    }
    // Moves the pointer to the point until `seen` holds: a window just mapped may miss a move.
    static bool MoveUntil(wxWindow* window, int x, int y, const std::function<bool()>& seen)
    {
        for (int attempt = 0; attempt < 40; ++attempt) {
            RunShell("xdotool mousemove " + At(window, x + attempt % 2, y));
            if (RunEventLoopUntil(seen, std::chrono::milliseconds(250)))
                return true;
        }
        return false;
    }
    static bool Has(const CWindow* element, uint64_t bit) { return (element->GetFlags() & bit) != 0; }

    std::unique_ptr<CSkinManager> manager;
};
