// The wizard base (moves between pages and panels, validation, the panel's posted click, radio
// groups) and the provisioning login built on it.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "app/skin_commands.h"
#include "dialog_fixture.h"
#include "dialogs/provision_ident_dlg.h"
#include "dialogs/wizard_dlg.h"
#include "foundation/provision_options.h"
#include "skin/command_events.h"
#include "skin/element_functions.h"
#include "skin/native_ref.h"
#include "skin/skin.h"
#include "skin/skin_manager.h"
#include "skin_fixture.h"

namespace {

// The colours and the font shared by both fixtures, which put their dialogs behind it. Loaded
// alone, at the end of the last test, it is a skin without any dialog.
constexpr const char* kLook = R"(<Color name="Back" color="#e6e6e6"/><Color name="Face" color="#a0b4dc"/>
    <Print name="Text" size="12" font="DejaVu Sans" color="#000000"/>)";

// Two pages, three panels (the first two post their own commands when shown), navigation
// buttons, and a radio group with a check box among the radios.
constexpr const char* kWizard = R"(<Dialog name="Dialog.Wizard" width="300" height="200" brush="Back" extra="Tab.A">
      <Button name="Tab.A" event="Wizard.Tab" extra="Panel.One" left="0" top="0" width="60" height="20"/>
      <Button name="Tab.B" event="Wizard.Tab" extra="Panel.Two" left="60" top="0" width="60" height="20"/>
      <Static name="Panel.One" event="Wizard.Account.Main" left="0" top="20" right="0" bottom="0">
        <Button name="Go.Three" event="Wizard.Next" extra="Panel.Three" left="10" top="10" width="60" height="20"/>
        <Button name="Back.Two" event="Wizard.Back" extra="Panel.Two" left="80" top="10" width="60" height="20"/>
      </Static>
      <Static name="Panel.Two" event="Wizard.Account.Test" left="0" top="20" right="0" bottom="0" hidden="1"/>
      <Static name="Panel.Three" left="0" top="20" right="0" bottom="0" hidden="1">
        <Button name="Radio.1" event="Special.Radio" left="10" top="10" width="20" height="20" checked="1"/>
        <Button name="Radio.2" event="Special.Radio" left="40" top="10" width="20" height="20"/>
        <Button name="Box" event="Special.Check" left="70" top="10" width="20" height="20" checked="1"/>
        <Button name="Box.Off" event="Special.Check" left="100" top="10" width="20" height="20"/>
      </Static>
    </Dialog>
    <Dialog name="Dialog.Plain" width="300" height="200" brush="Back">
      <Static name="Shown" left="0" top="0" width="10" height="10"/>
      <Static name="Hidden" left="0" top="0" width="10" height="10" hidden="1"/>
    </Dialog>
    <Dialog name="Dialog.Unknown" width="300" height="200" brush="Back" extra="No.Such">
      <Static name="Hidden" left="0" top="0" width="10" height="10" hidden="1"/>
    </Dialog>)";

// A wizard whose validation the test decides and counts; records the commands it is posted.
class CTestWizard : public CWizardDlg {
public:
    // The base class has already moved to the first page and panel when this body runs. The
    // panel's command is still recorded, because it was posted and is delivered only after the
    // handlers below are bound.
    explicit CTestWizard(const wxString& dialog)
        : CWizardDlg(CSkin::CreateWindow(dialog), nullptr, wxID_ANY, "wizard", wxNO_BORDER | wxFRAME_SHAPED)
    {
        // Bound without an id, so it sees every button command that gets this far. wxWidgets tries
        // later bindings first, so the five commands below reach their own handlers before this
        // one. Skipping lets the event go on to the base class.
        Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
            // Every skinned dialog posts itself the command that releases the other windows.
            if (event.GetId() != kCommandReleaseModal)
                posted.push_back(event.GetId());
            event.Skip();
        });
        // These bindings decide how a command moves the wizard: a tab changes the page and
        // "Wizard.Next" the panel, both after validation, while "Wizard.Back" jumps without it.
        Bind(wxEVT_BUTTON, &CWizardDlg::OnPageButton, static_cast<CWizardDlg*>(this), kCommandWizardTab);
        Bind(wxEVT_BUTTON, &CWizardDlg::OnJumpToPanel, static_cast<CWizardDlg*>(this), kCommandWizardBack);
        Bind(wxEVT_BUTTON, &CWizardDlg::OnGoToPanel, static_cast<CWizardDlg*>(this), kCommandWizardNext);
        Bind(wxEVT_BUTTON, &CWizardDlg::OnToggleCheck, static_cast<CWizardDlg*>(this), kCommandSpecialCheck);
        Bind(wxEVT_BUTTON, &CWizardDlg::CheckRadioGroup, static_cast<CWizardDlg*>(this), kCommandSpecialRadio);
    }
    // Counts refused calls as well, so a test can tell a step that was refused from one that never
    // asked.
    bool Validate() override
    {
        ++validations;
        return valid;
    }
    // Null when the dialog has no element of that name; one test below relies on this.
    CWindow* Element(const char* name) const { return GetSkin()->FindChild(name); }
    // An empty string stands for no current panel, so a test can compare names without a null
    // check. Page does the same.
    std::string Panel() const { return GetCurrentPanel() ? std::string(GetCurrentPanel()->GetName().utf8_str()) : ""; }
    std::string Page() const { return GetCurrentPage() ? std::string(GetCurrentPage()->GetName().utf8_str()) : ""; }
    // The commands posted so far, delivered.
    std::vector<int> Delivered()
    {
        // The posted commands reach the recorder only now. Swapping the list out afterwards means
        // each call returns just what came since the last one.
        wxTheApp->ProcessPendingEvents();
        std::vector<int> out;
        out.swap(posted);
        return out;
    }
    // Clicks an element as the mouse would: its command is posted with it as client data.
    void Click(const char* name)
    {
        // The element's command takes effect in the line below, and commands posted by the panel
        // it moves to are left in the list for Delivered.
        Element(name)->OnClick(this, Element(name));
        wxTheApp->ProcessPendingEvents();
    }

    // The answer that Validate gives; tests set it to false to refuse a step.
    bool valid = true;
    int validations = 0;
    std::vector<int> posted;
};

class Wizards : public DialogTest {
protected:
    void SetUp() override { SetUpDialogs(std::string(kLook) + kWizard, false); }
};

TEST_F(Wizards, TheFirstScreenIsShownForcedAndPostsItsPanelsCommand)
{
    CTestWizard wizard("Dialog.Wizard");
    EXPECT_EQ(wizard.validations, 0);
    EXPECT_EQ(wizard.Page(), "Tab.A");
    EXPECT_TRUE(wizard.Element("Tab.A")->IsChecked());
    EXPECT_EQ(wizard.Panel(), "Panel.One");
    EXPECT_TRUE(wizard.Element("Panel.One")->IsShown());
    // 1187 is the id of "Wizard.Account.Main", the event of "Panel.One". The list has to hold
    // exactly this one command.
    EXPECT_EQ(wizard.Delivered(), std::vector<int>{1187}) << "the panel's own command, after the move";

    // A root without "extra", and one naming nothing: no element changes its visibility.
    for (const char* name : {"Dialog.Plain", "Dialog.Unknown"}) {
        CTestWizard plain(name);
        EXPECT_EQ(plain.Panel(), "") << name;
        EXPECT_EQ(plain.Page(), "") << name;
        // Only "Dialog.Plain" has this element, so the check is left out for the other dialog.
        if (plain.Element("Shown"))
            EXPECT_TRUE(plain.Element("Shown")->IsShown());
        EXPECT_FALSE(plain.Element("Hidden")->IsShown()) << name;
        EXPECT_TRUE(plain.Delivered().empty()) << name;
    }
}

TEST_F(Wizards, ValidationIsAskedOncePerUnforcedStepAndNeverForAForcedOne)
{
    CTestWizard wizard("Dialog.Wizard");
    // Drops the 1187 left from opening the wizard, so that the first step sees only its own
    // commands.
    wizard.Delivered();
    // The steps build on each other: each starts on the page and panel the one before left. An
    // unforced page asks twice, once for the page and once for its panel, but a refusal stops it
    // after the first. Moving to the current panel neither asks nor posts, even when forced, and
    // its name matches in any case. An unknown name leaves nothing current.
    struct Step {
        const char* what;
        std::function<void()> move;
        bool valid;
        int validations;
        const char* page;
        const char* panel;
        std::vector<int> posted;
    } steps[] = {
        {"forced panel", [&] { wizard.ShowPanel("Panel.Two", true); }, true, 0, "Tab.A", "Panel.Two", {1188}},
        {"the current panel, unforced", [&] { wizard.ShowPanel("panel.two", false); }, true, 0, "Tab.A", "Panel.Two", {}},
        {"the current panel, forced", [&] { wizard.ShowPanel("Panel.Two", true); }, true, 0, "Tab.A", "Panel.Two", {}},
        {"unforced panel", [&] { wizard.ShowPanel("Panel.Three", false); }, true, 1, "Tab.A", "Panel.Three", {}},
        {"unforced page", [&] { wizard.ShowPage("Tab.B", false); }, true, 2, "Tab.B", "Panel.Two", {1188}},
        {"refused panel", [&] { wizard.ShowPanel("Panel.One", false); }, false, 1, "Tab.B", "Panel.Two", {}},
        {"refused page", [&] { wizard.ShowPage("Tab.A", false); }, false, 1, "Tab.B", "Panel.Two", {}},
        {"forced page", [&] { wizard.ShowPage("Tab.A", true); }, false, 0, "Tab.A", "Panel.One", {1187}},
        {"unknown panel", [&] { wizard.ShowPanel("No.Such", true); }, true, 0, "Tab.A", "", {}},
        {"unknown page", [&] { wizard.ShowPage("No.Such", true); }, true, 0, "", "", {}},
    };
    for (Step& step : steps) {
        wizard.valid = step.valid;
        // Counted anew for each step, so the expected numbers are per step and not running totals.
        wizard.validations = 0;
        step.move();
        EXPECT_EQ(wizard.validations, step.validations) << step.what;
        EXPECT_EQ(wizard.Page(), step.page) << step.what;
        EXPECT_EQ(wizard.Panel(), step.panel) << step.what;
        // Empties the list as well, so a command posted by this step cannot be taken for one of
        // the next.
        EXPECT_EQ(wizard.Delivered(), step.posted) << step.what;
        // Exactly the current panel is shown, exactly the current page checked.
        for (const char* panel : {"Panel.One", "Panel.Two", "Panel.Three"})
            EXPECT_EQ(wizard.Element(panel)->IsShown(), wizard.Panel() == panel) << step.what << " " << panel;
        // Checked after refused steps too, where the old page must have kept its check mark.
        for (const char* page : {"Tab.A", "Tab.B"})
            EXPECT_EQ(wizard.Element(page)->IsChecked(), wizard.Page() == page) << step.what << " " << page;
    }
}

TEST_F(Wizards, ButtonsAndCodeMoveByTheirNames)
{
    CTestWizard wizard("Dialog.Wizard");
    wizard.Delivered();
    // "Wizard.Next" moves to its own "extra", validated.
    wizard.Click("Go.Three");
    EXPECT_EQ(wizard.Panel(), "Panel.Three");
    EXPECT_EQ(wizard.validations, 1);
    // A tab makes itself the current page.
    wizard.validations = 0;
    // The wizard stands on "Panel.Three", so the tab moves both the page and the panel, and each
    // of the two asks for validation.
    wizard.Click("Tab.B");
    EXPECT_EQ(wizard.Page(), "Tab.B");
    EXPECT_EQ(wizard.Panel(), "Panel.Two");
    EXPECT_EQ(wizard.validations, 2);
    // Code posts 1183 without an element: the event's string names the panel.
    wizard.validations = 0;
    // The string takes the place of the button's "extra" and is validated in the same way: one
    // question for the move from "Panel.Two".
    PostCommandString(&wizard, kCommandWizardNext, "Panel.One");
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(wizard.Panel(), "Panel.One");
    EXPECT_EQ(wizard.validations, 1);
    // "Wizard.Back" jumps without asking, even when the input is refused.
    wizard.valid = false;
    wizard.validations = 0;
    // This button lies on "Panel.One", the panel the step above moved to.
    wizard.Click("Back.Two");
    EXPECT_EQ(wizard.Panel(), "Panel.Two");
    // Zero shows that the input was not asked about at all, rather than asked about and the
    // refusal ignored.
    EXPECT_EQ(wizard.validations, 0);
}

TEST_F(Wizards, ChecksToggleAndARadioGroupKeepsToItsCommand)
{
    CTestWizard wizard("Dialog.Wizard");
    // The boxes and radios lie on this panel, which is hidden at first. The forced move shows it
    // without validation.
    wizard.ShowPanel("Panel.Three", true);
    // Starts unchecked, so the first click checks it and the second brings it back.
    wizard.Click("Box.Off");
    EXPECT_TRUE(wizard.Element("Box.Off")->IsChecked());
    wizard.Click("Box.Off");
    EXPECT_FALSE(wizard.Element("Box.Off")->IsChecked());

    // "Radio.1" is checked in the skin, so this click has to uncheck it. The boxes are on the same
    // panel but carry "Special.Check", which keeps them out of the group.
    wizard.Click("Radio.2");
    EXPECT_TRUE(wizard.Element("Radio.2")->IsChecked());
    EXPECT_FALSE(wizard.Element("Radio.1")->IsChecked());
    EXPECT_TRUE(wizard.Element("Box")->IsChecked()) << "another command id: left alone";
    EXPECT_FALSE(wizard.Element("Box.Off")->IsChecked());
    wizard.Click("Radio.2");
    EXPECT_TRUE(wizard.Element("Radio.2")->IsChecked()) << "a radio is not unchecked by itself";
}

// The login dialog of a provisioning server.
constexpr const char* kProvision = R"(<Dialog name="Dialog.Provision.Ident" width="300" height="200" brush="Back" text="Log in">
      <Native name="Provision.User" class="wxTextCtrl" left="10" top="10" width="200" height="24"/>
      <Native name="Provision.Pass" class="wxTextCtrl" password="1" left="10" top="40" width="200" height="24"/>
      <Button name="Provision.Remember.UserPass" event="Special.Check" left="10" top="70" width="20" height="20"/>
      <Button name="Provision.Log.Automatically" event="Special.Check" left="10" top="100" width="20" height="20"/>
    </Dialog>)";

class ProvisionLogins : public DialogTest {
protected:
    void SetUp() override { SetUpDialogs(std::string(kLook) + kProvision, true); }
    // A reference to the phone's own options. The dialog reads them when it is created, so a test
    // sets them before calling Dialog.
    CProvisionOptions& Stored() { return phone->phone->GetOptions().provision; }
    std::unique_ptr<CProvisionIdentDlg> Dialog()
    {
        return std::make_unique<CProvisionIdentDlg>(CSkin::CreateWindow("Dialog.Provision.Ident"), nullptr, wxID_ANY,
                                                    "Log in", wxNO_BORDER | wxFRAME_SHAPED);
    }
    static void Click(CProvisionIdentDlg& dialog, const char* name)
    {
        CWindow* element = dialog.GetSkin()->FindChild(name);
        element->OnClick(&dialog, element);
        wxTheApp->ProcessPendingEvents();
    }
    // The box whose use depends on the remember box.
    static CWindow* Automatic(CProvisionIdentDlg& dialog)
    {
        return dialog.GetSkin()->FindChild("Provision.Log.Automatically");
    }
};

TEST_F(ProvisionLogins, AutomaticLoginIsUsableOnlyWhileRememberIsChecked)
{
    // Stored: remember off, automatic on; the box shows checked but cannot be used.
    Stored().rememberUsernamePassword = false;
    Stored().loginAutomatically = true;
    auto dialog = Dialog();
    // The test checks the box itself, so what follows does not depend on who fills it from the
    // stored options.
    SetNamedElementChecked(dialog.get(), dialog->GetSkin(), "Provision.Log.Automatically", true);
    EXPECT_FALSE(Automatic(*dialog)->IsEnabled());
    EXPECT_TRUE(Automatic(*dialog)->IsChecked());

    // Remember goes from off to on with this click and back to off with the next, and the
    // automatic box follows both times.
    Click(*dialog, "Provision.Remember.UserPass");
    EXPECT_TRUE(IsElementChecked(dialog->GetSkin(), "Provision.Remember.UserPass"));
    EXPECT_TRUE(Automatic(*dialog)->IsEnabled());
    Click(*dialog, "Provision.Remember.UserPass");
    EXPECT_FALSE(Automatic(*dialog)->IsEnabled());
    EXPECT_TRUE(Automatic(*dialog)->IsChecked()) << "disabling keeps the check";

    Stored().rememberUsernamePassword = true;
    // A new dialog takes its state from the stored option at once, with no click. The temporary
    // lives until the end of the expression.
    EXPECT_TRUE(Automatic(*Dialog())->IsEnabled());
}

TEST_F(ProvisionLogins, TheOpenerFillsTheInputsAndStoresTheAnswerOnOkOnly)
{
    CProvisionOptions& stored = Stored();
    stored.rememberUsernamePassword = true;
    stored.loginAutomatically = true;
    stored.username = "ann";
    stored.password = "secret";
    std::string userShown;
    std::string passwordShown;
    // Opens the login once, notes what the inputs show, types "bob" as the user, unchecks remember
    // if asked to, and ends the dialog with the given command. Returns what the opener returned.
    auto answer = [&](int id, bool uncheckRemember) {
        // Set up before the opener is called, because that call does not return until a step has
        // ended the dialog.
        CModalSteps steps({[&] {
            // The opener creates the dialog itself and gives out no pointer, so the step looks for
            // it among the open windows. Until it is modal the step returns false and is tried
            // again.
            CProvisionIdentDlg* open = nullptr;
            for (wxWindow* top : wxTopLevelWindows)
                if (auto* dialog = dynamic_cast<CProvisionIdentDlg*>(top); dialog && dialog->IsModal())
                    open = dialog;
            if (!open)
                return false;
            TNative<wxTextCtrl> user(open, "Provision.User");
            TNative<wxTextCtrl> password(open, "Provision.Pass");
            // "(none)" marks a missing input. It cannot be mistaken for an empty one, which the
            // third answer below expects.
            userShown = user ? std::string(user->GetValue().utf8_str()) : "(none)";
            passwordShown = password ? std::string(password->GetValue().utf8_str()) : "(none)";
            // ChangeValue sets the text without sending a text event.
            if (user)
                user->ChangeValue("bob");
            if (uncheckRemember)
                Click(*open, "Provision.Remember.UserPass");
            // Posted rather than handled at once, so the step is finished before the dialog ends.
            PostCommandData(open, id, nullptr);
            return true;
        }});
        bool result = AskProvisionLogin(nullptr, stored);
        EXPECT_TRUE(steps.Finished());
        return result;
    };

    // The step typed "bob" and unchecked remember here too, so the unchanged options below show
    // that both were dropped.
    EXPECT_FALSE(answer(kCommandEscape, true));
    EXPECT_EQ(userShown, "ann");
    EXPECT_EQ(passwordShown, "secret");
    EXPECT_EQ(ToUtf8(stored.username.Get()), "ann") << "cancel stores nothing";
    EXPECT_TRUE(stored.rememberUsernamePassword.Get());

    // Remember is still stored as on, so the inputs are filled again. The password is not touched
    // and comes back as "secret", while the user becomes "bob".
    EXPECT_TRUE(answer(kCommandAffirmative, true));
    EXPECT_EQ(ToUtf8(stored.username.Get()), "bob");
    EXPECT_EQ(ToUtf8(stored.password.Get()), "secret");
    EXPECT_FALSE(stored.rememberUsernamePassword.Get());
    // Unchecking remember disabled this box but left it checked, and the check is what gets
    // stored.
    EXPECT_TRUE(stored.loginAutomatically.Get()) << "stored in the state it was left in";

    // Without remembering, the inputs start empty.
    EXPECT_TRUE(answer(kCommandAffirmative, false));
    EXPECT_EQ(userShown, "");
    EXPECT_EQ(passwordShown, "");

    // The new skin has colours and a font but no login dialog. The opener has to return false
    // without opening anything, so no steps are needed to end it.
    skin = std::make_unique<CMemorySkin>();
    ASSERT_TRUE(LoadSkin(kLook));
    EXPECT_FALSE(AskProvisionLogin(nullptr, stored)) << "no dialog in the skin";
}

}  // namespace
