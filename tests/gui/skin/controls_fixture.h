// Skinned frames holding the interactive controls (sliders, lists, native
// fields) for the control tests, list entries built in the test, and the
// commands the frames post.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "binding_fixture.h"
#include "skin/entry.h"
#include "skin/native.h"
#include "skin/skinned_frm.h"
#include "skin/static.h"

// A list entry drawn as one coloured static with its text; its active look
// is a second colour (or none with `activeLook` false).
class CTestEntry : public CEntry {
public:
    CTestEntry(const std::string& text, int height, void* data = nullptr, bool activeLook = true)
        : m_text(wxString::FromUTF8(text.c_str())), m_data(data), m_activeLook(activeLook)
    {
        m_normal.reset(Build("EntryNormal", height));
        m_active.reset(Build("EntryActive", height));
        m_skin = m_normal.get();
    }
    void* GetData() const override { return m_data; }
    wxString GetText() const override { return m_text; }
    bool HasActiveLook() const override { return m_activeLook; }
    void SetFlags(uint64_t set, uint64_t clear) override
    {
        if (set & kEntryActive)
            m_skin = m_active.get();
        else if (clear & kEntryActive)
            m_skin = m_normal.get();
        CEntry::SetFlags(set, clear);
    }
    bool IsActive() const { return (GetFlags() & kEntryActive) != 0; }

private:
    CWindow* Build(const char* brush, int height)
    {
        auto* root = MakeElement<CDialog>("<Dialog name=\"Entry\" width=\"100\" height=\"" + std::to_string(height) + "\"/>");
        root->AddChild(MakeElement<CStatic>(std::string("<Static name=\"Entry.Text\" text=\"") +
                                            std::string(m_text.utf8_str()) + "\" left=\"2\" top=\"1\" right=\"2\" bottom=\"1\" brush=\"" +
                                            brush + "\" style=\"EntryText\"/>"));
        return root;
    }

    wxString m_text;
    void* m_data;
    bool m_activeLook;
    std::unique_ptr<CWindow> m_normal;
    std::unique_ptr<CWindow> m_active;
};

// openbox on the test's display, ready to manage windows: the announcement a
// previous instance left on the root window is removed first, so only the new
// instance's own counts.
inline std::unique_ptr<COpenbox> StartOpenbox()
{
    RunShell("xprop -root -remove _NET_SUPPORTING_WM_CHECK 2>/dev/null");
    auto openbox = std::make_unique<COpenbox>();
    if (!openbox->WaitReady())
        return nullptr;
    return openbox;
}

class ControlsTest : public SkinWindowTest {
protected:
    void SetUp() override
    {
        SkinWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        openbox = StartOpenbox();
        ASSERT_TRUE(openbox);
        ASSERT_TRUE(LoadSkin(R"(<Color name="Back" color="#dcdcdc"/><Color name="Track" color="#a0a0a0"/>
            <Color name="Thumb" color="#3c64c8"/><Color name="ThumbDown" color="#c83232"/>
            <Style name="ThumbFace" normal="Thumb" pressed="ThumbDown"/>
            <Color name="EntryNormal" color="#ffffff"/><Color name="EntryActive" color="#ffd070"/>
            <Color name="RowNormal" color="#f0f0f0"/><Color name="RowActive" color="#3c64c8"/>
            <Color name="Level" color="#3caa46"/><Color name="Rest" color="#404040"/>
            <Print name="EntryText" size="12" font="DejaVu Sans" color="#000000"/>)"));
    }
    // A shown skinned frame over `root` (a CDialog) that records the commands it gets.
    CSkinnedFrm* Frame(CWindow* root, const wxString& title)
    {
        auto* frame = new CSkinnedFrm(root, nullptr, wxID_ANY, title, wxBORDER_NONE);
        frame->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
            posted.push_back(event.GetId());
            postedData.push_back(event.GetClientData());
            postedText.push_back(std::string(event.GetString().utf8_str()));
        });
        frame->Move(100, 100);
        frame->Show();
        EXPECT_TRUE(WaitViewable(std::string(title.utf8_str())));
        return frame;
    }
    // Lets posted events arrive.
    static void Drain(int milliseconds = 200)
    {
        RunEventLoopUntil([] { return false; }, std::chrono::milliseconds(milliseconds));
    }
    // Presses and releases the left button at a client point once the pointer is seen there.
    // Over a drawn element "seen" means the element is hovered; a native
    // control takes its own events, so there is nothing to wait for.
    void ClickAt(wxWindow* window, int x, int y)
    {
        auto* skinned = dynamic_cast<CSkinnedFrm*>(window);
        CWindow* element = skinned && skinned->GetSkin() ? skinned->GetSkin()->HitTest(wxPoint(x, y)) : nullptr;
        if (element && element != skinned->GetSkin() && !dynamic_cast<CNative*>(element)) {
            ASSERT_TRUE(MoveUntil(window, x, y, [&] { return CWindow::GetHoverElement() == element; }));
            RunShell("xdotool click 1");
            return;
        }
        RunShell("xdotool mousemove " + At(window, x, y) + " click 1");
    }

    std::unique_ptr<COpenbox> openbox;
    std::vector<int> posted;
    std::vector<void*> postedData;
    std::vector<std::string> postedText;
};
