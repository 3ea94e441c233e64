// In-place editing on a real skinned dialog under openbox, typed and clicked
// with xdotool: Enter takes the text over, Escape drops it, a click elsewhere
// commits and then acts there, the dialog ignores Enter and Escape meanwhile,
// and closing the dialog mid-edit discards the edit.
#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include "controls_fixture.h"
#include "skin/in_place_editor.h"
#include "skin/skinned_dlg.h"
#include "skin/skinned_window_settings.h"

namespace {

class InPlaceEditing : public ControlsTest {
protected:
    // A dialog with the editable "Service.User" text and a button "Other"; a click on the text opens the edit.
    CSkinnedDlg* Dialog(const wxString& title)
    {
        EXPECT_TRUE(skin->AddCommand("Service.User", 1700, 0, 0));
        EXPECT_TRUE(skin->AddCommand("Other", 1701, 0, 0));
        auto* root = MakeElement<CDialog>(R"(<Dialog name="Person" width="300" height="160" brush="Back"/>)");
        root->AddChild(MakeElement<CStatic>(
            R"(<Static name="Service.User" text="alice" left="20" top="20" width="200" height="28" brush="EntryNormal" style="EntryText"/>)"));
        root->AddChild(MakeElement<CButton>(
            R"(<Button name="Other" text="Other" left="20" top="90" width="100" height="40" brush="Track" style="EntryText"/>)"));
        auto* dialog = new CSkinnedDlg(root, nullptr, wxID_ANY, title, wxBORDER_NONE);
        dialog->Bind(wxEVT_BUTTON, [this, dialog](wxCommandEvent& event) {
            posted.push_back(event.GetId());
            postedText.push_back(std::string(event.GetString().utf8_str()));
            // The owner opens an edit on a click of the text (not on the editor's own report).
            if (event.GetId() == 1700 && event.GetClientData())
                editor->Begin(dialog, static_cast<CWindow*>(event.GetClientData()), 0);
        });
        // Without an edit open, Enter would post 5100 and Escape 5101.
        dialog->SetAffirmativeId(wxID_OK);
        dialog->SetEscapeId(wxID_CANCEL);
        dialog->Show();
        EXPECT_TRUE(WaitViewable(std::string(title.utf8_str())));
        return dialog;
    }
    bool OpenEdit(CSkinnedDlg* dialog)
    {
        RunShell("xdotool mousemove " + At(dialog, 100, 34) + " click 1");
        return Until([] { return CInPlaceEditor::GetControl() != nullptr; });
    }

    std::unique_ptr<CInPlaceEditor> editor = std::make_unique<CInPlaceEditor>();
};

TEST_F(InPlaceEditing, EnterCommitsEscapeDropsAndAClickElsewhereCommitsThenActs)
{
    CSkinnedDlg* dialog = Dialog("in-place editing");
    CWindow* user = dialog->GetSkin()->FindChild("Service.User");

    // Opened over the element, filled and selected, the dialog's keys switched off.
    ASSERT_TRUE(OpenEdit(dialog));
    wxTextCtrl* field = CInPlaceEditor::GetControl();
    EXPECT_EQ(field->GetRect(), user->GetAbsoluteRect());
    EXPECT_EQ(field->GetValue(), "alice");
    long from = -1, to = -1;
    field->GetSelection(&from, &to);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 5);
    EXPECT_TRUE(IsInPlaceEditing());
    SaveScreenshot(dialog, "in_place_open");

    // Enter with the text unchanged still sets it and posts one string event; the dialog does not act.
    posted.clear();
    postedText.clear();
    RunShell("xdotool key Return");
    ASSERT_TRUE(Until([] { return CInPlaceEditor::GetControl() == nullptr; }));
    Drain(300);
    EXPECT_EQ(posted, std::vector<int>{1700});
    EXPECT_EQ(postedText, std::vector<std::string>{"alice"});
    EXPECT_EQ(user->GetText(), "alice");
    EXPECT_FALSE(IsInPlaceEditing());
    EXPECT_TRUE(dialog->IsShown());

    // Escape drops a changed text and posts nothing.
    ASSERT_TRUE(OpenEdit(dialog));
    RunShell("xdotool type bob");
    ASSERT_TRUE(Until([] { return CInPlaceEditor::GetControl()->GetValue() == "bob"; }));
    posted.clear();
    RunShell("xdotool key Escape");
    ASSERT_TRUE(Until([] { return CInPlaceEditor::GetControl() == nullptr; }));
    Drain(300);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(user->GetText(), "alice");
    EXPECT_TRUE(dialog->IsShown());

    // A click on another element commits, then acts there as a normal click.
    ASSERT_TRUE(OpenEdit(dialog));
    RunShell("xdotool type carol");
    ASSERT_TRUE(Until([] { return CInPlaceEditor::GetControl()->GetValue() == "carol"; }));
    SaveScreenshot(dialog, "in_place_typed");
    posted.clear();
    postedText.clear();
    RunShell("xdotool mousemove " + At(dialog, 70, 110) + " click 1");
    ASSERT_TRUE(Until([&] { return posted.size() >= 2; }));
    Drain(300);
    EXPECT_EQ(posted, (std::vector<int>{1700, 1701}));
    EXPECT_EQ(postedText[0], "carol");
    EXPECT_EQ(user->GetText(), "carol");
    SaveScreenshot(dialog, "in_place_committed");
}

TEST_F(InPlaceEditing, ClosingTheDialogMidEditDiscardsIt)
{
    CSkinnedDlg* dialog = Dialog("in-place closing");
    ASSERT_TRUE(OpenEdit(dialog));
    RunShell("xdotool type dave");
    ASSERT_TRUE(Until([] { return CInPlaceEditor::GetControl()->GetValue() == "dave"; }));
    posted.clear();
    // The dialog's owner ends its editor with it, then the dialog goes.
    editor.reset();
    dialog->Destroy();
    Drain(300);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(CInPlaceEditor::GetControl(), nullptr);
    EXPECT_FALSE(IsInPlaceEditing());
}

}  // namespace
