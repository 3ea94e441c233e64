// The phone model over the stand-in engine with a skin of list rows and a language of their texts, for the
// contact, history and sign-in lists and pages.
#pragma once

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/mstream.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/entry_account_error.h"
#include "app/entry_contact.h"
#include "foundation/account.h"
#include "foundation/contact.h"
#include "foundation/history.h"
#include "foundation/localisation.h"
#include "phone_fixture.h"
#include "skin/entry.h"
#include "skin/select.h"
#include "skin/skin_manager.h"
#include "skin/skinned_pnl.h"
#include "skin/window.h"
#include "skin_fixture.h"

// The phones of a contact list's rows, in order; error rows as "!" and the account's name.
inline std::vector<std::string> Rows(CSelect* list)
{
    std::vector<std::string> rows;
    for (size_t i = 0; i < list->GetCount(); ++i) {
        CEntry* entry = list->GetEntry(i);
        // Entries of other kinds add nothing, so the result can be shorter than the list and its
        // indexes need not be those of the entries.
        if (auto* contact = dynamic_cast<CEntryContact*>(entry))
            rows.push_back(ToUtf8(contact->GetPerson()->GetPhone()));
        else if (auto* error = dynamic_cast<CEntryAccountError*>(entry))
            rows.push_back("!" + ToUtf8(static_cast<CAccount*>(error->GetData())->GetName()));
    }
    return rows;
}

// Rows with every element the lists fill, and a page holding the lists and their panels.
inline constexpr const char* kListSkin = R"(
    <Color name="Light" color="#f4f4f4"/><Color name="Blue" color="#3c64c8"/><Color name="Red" color="#c83232"/>
    <Print name="Dark" size="11" font="DejaVu Sans" color="#000000"/>
    <Dialog name="Contact.Normal" width="300" height="40" brush="Light">
      <Static name="Contact.Name" left="40" top="2" width="200" height="18" style="Dark"/>
      <Static name="Contact.Full" left="40" top="20" width="200" height="18" style="Dark" hidden="true"/>
      <Static name="Contact.Phone" left="40" top="20" width="120" height="18" style="Dark"/>
      <Static name="Contact.Label" left="0" top="0" width="1" height="1" hidden="true"/>
      <Static name="Contact.Account" left="160" top="20" width="100" height="18" style="Dark"/>
      <Static name="Contact.FirstName" left="0" top="0" width="1" height="1" hidden="true"/>
      <Static name="Contact.LastName" left="0" top="0" width="1" height="1" hidden="true"/>
      <Static name="Contact.City" left="0" top="0" width="1" height="1" hidden="true"/>
      <Static name="Contact.Country" left="0" top="0" width="1" height="1" hidden="true"/>
      <Static name="Contact.Large" left="2" top="2" width="36" height="36"/>
      <Static name="Contact.Small" left="0" top="0" width="1" height="1" hidden="true"/>
      <Static name="Contact.Icon" left="280" top="12" width="16" height="16"/>
      <Button name="Active.Fax" left="262" top="20" width="16" height="16"/>
    </Dialog>
    <Dialog name="Contact.Active" width="300" height="60" brush="Blue">
      <Static name="Contact.Name" left="40" top="2" width="200" height="18" style="Dark"/>
      <Static name="Contact.Phone" left="40" top="20" width="120" height="18" style="Dark"/>
      <Static name="Contact.Icon" left="280" top="12" width="16" height="16"/>
    </Dialog>
    <Dialog name="Account.Error.Normal" width="300" height="30" brush="Red">
      <Static name="Error.Trying" left="4" top="4" width="292" height="22" style="Dark"/>
      <Static name="Error.Retry" left="4" top="4" width="292" height="22" style="Dark" hidden="true"/>
      <Static name="Error.Code" left="0" top="0" width="1" height="1" hidden="true"/>
    </Dialog>
    <Dialog name="History.Normal" width="300" height="44" brush="Light">
      <Static name="History.DateTime" left="0" top="0" width="1" height="1" hidden="true"/>
      <Static name="History.SmartDate" left="200" top="2" width="96" height="18" style="Dark"/>
      <Static name="History.Phone" left="40" top="22" width="120" height="18" style="Dark"/>
      <Static name="History.Event" left="160" top="22" width="136" height="18" style="Dark"/>
      <Static name="History.Caller" left="40" top="2" width="160" height="18" style="Dark"/>
      <Static name="History.Account" left="0" top="0" width="1" height="1" hidden="true"/>
      <Static name="History.Duration" left="0" top="0" width="1" height="1" hidden="true"/>
      <Static name="History.Reason" left="0" top="0" width="1" height="1" hidden="true"/>
      <Static name="History.Image" left="2" top="2" width="16" height="16"/>
      <Static name="History.Avatar.Large" left="20" top="2" width="16" height="16"/>
      <Static name="History.Avatar.Small" left="0" top="0" width="1" height="1"/>
      <Button name="History.Fax" left="0" top="0" width="1" height="1"/>
      <Button name="History.Chat" left="0" top="0" width="1" height="1"/>
      <Button name="History.Call" left="0" top="0" width="1" height="1"/>
      <Button name="Active.Save" left="0" top="0" width="1" height="1"/>
      <Button name="Active.Edit" left="0" top="0" width="1" height="1"/>
      <Button name="History.Menu.Save" left="0" top="0" width="1" height="1"/>
      <Button name="History.Menu.Edit" left="0" top="0" width="1" height="1"/>
    </Dialog>
    <Dialog name="Account.Normal" width="300" height="30" brush="Light">
      <Static name="Account.Name" left="4" top="4" width="150" height="22" style="Dark"/>
      <Static name="Account.Host" left="154" top="4" width="142" height="22" style="Dark"/>
    </Dialog>
    <Dialog name="Lists" width="320" height="400">
      <Select name="Contact.List" left="0" top="0" width="300" height="200"/>
      <Slider name="Contact.Drag" left="300" top="0" width="10" height="200"/>
      <Select name="History.List" left="0" top="200" width="300" height="200"/>
      <Slider name="History.Drag" left="300" top="200" width="10" height="200"/>
      <Select name="Account.List" left="0" top="0" width="300" height="200"/>
      <Static name="Found" left="0" top="0" width="1" height="1" hidden="true"/>
      <Static name="NotFound" left="0" top="0" width="1" height="1" hidden="true"/>
      <Static name="NoContact" left="0" top="0" width="1" height="1" hidden="true"/>
      <Static name="NoHistory" left="0" top="0" width="1" height="1" hidden="true"/>
    </Dialog>
    <Dialog name="Dialog.Contact" width="320" height="200">
      <Select name="Contact.List" left="0" top="0" width="300" height="200"/>
      <Slider name="Contact.Drag" left="300" top="0" width="10" height="200"/>
      <Static name="Found" left="0" top="0" width="1" height="1" hidden="true"/>
      <Static name="NotFound" left="0" top="0" width="1" height="1" hidden="true"/>
      <Static name="NoContact" left="0" top="0" width="1" height="1" hidden="true"/>
    </Dialog>
    <Dialog name="Dialog.History" width="320" height="200">
      <Select name="History.List" left="0" top="0" width="300" height="200"/>
      <Slider name="History.Drag" left="300" top="0" width="10" height="200"/>
      <Static name="Found" left="0" top="0" width="1" height="1" hidden="true"/>
      <Static name="NotFound" left="0" top="0" width="1" height="1" hidden="true"/>
      <Static name="NoHistory" left="0" top="0" width="1" height="1" hidden="true"/>
    </Dialog>)";

// The dialogs texts of the rows, with their tags.
inline constexpr const char* kListLanguage = R"(<?xml version="1.0" encoding="UTF-8"?>
<literals used_language="english" used_lang="en">
  <texts>
    <cause_code_57>Not authorised</cause_code_57>
    <cause_code_63>Service or option not available</cause_code_63>
    <cause_code_403>Forbidden</cause_code_403>
    <cause_code_408>Request timeout</cause_code_408>
    <cause_code_503>Service unavailable</cause_code_503>
  </texts>
  <dialogs>
    <Error.Trying>Trying {account} again</Error.Trying>
    <Error.Retry>{account}: {error_text} ({error_code}). Retrying in {retry} s</Error.Retry>
    <Error.Code>{tag}</Error.Code>
    <Static.SignUp.Retry>Next try in {retry} s</Static.SignUp.Retry>
  </dialogs>
</literals>)";

inline void LoadListLanguage()
{
    // Set before LoadLanguage, which reads its file through this opener. Any other name gets null,
    // so nothing on disk can slip in through it. The opener is global and stays until
    // ListTest::TearDown takes it away.
    SetSkinFileOpener([](const wxString& name) -> std::unique_ptr<wxInputStream> {
        if (name != "language.strings.english.xml")
            return nullptr;
        // The stream reads the constant in place, which works because the text lives as long as
        // the program. strlen leaves out the closing zero, which is not part of the XML.
        return std::make_unique<wxMemoryInputStream>(kListLanguage, std::strlen(kListLanguage));
    });
    // The name becomes part of the file name: "english" asks for language.strings.english.xml, the
    // one name the opener answers.
    LoadLanguage("english");
}

// A fresh skin of list rows, the phone model and the language of the rows.
class ListTest : public PhoneTest {
protected:
    void SetUp() override
    {
        PhoneTest::SetUp();
        EngineApi().version = CM_API_VERSION;
        SetCoordinateScale(kUnscaled, kUnscaled);
        // The record is static and shared by all tests in the process, so calls from an earlier
        // one would still be in it.
        CRecordingVisual::Calls().clear();
        skin = std::make_unique<CMemorySkin>();
        // kListSkin holds only the contents, so the root element is put around it here. If loading
        // fails, the ASSERT leaves SetUp with no phone and no window.
        ASSERT_TRUE(skin->LoadText(std::string("<Skin>") + kListSkin + "</Skin>"));
        LoadListLanguage();
        // Starts without accounts, so error rows appear only once a test has set some up.
        WriteSettingsFile("Config.xml", ConfigWithAccounts(""));
        UseStandIn();
        MakePhone();
        root.reset(CSkin::CreateWindow("Lists"));
        ASSERT_TRUE(root);
        // The same 320 by 400 that the Lists dialog states in the skin.
        root->SetSize(wxRect(0, 0, 320, 400));
    }
    void TearDown() override
    {
        // The window was created from the skin and goes first, then the phone's part, and the skin
        // only after both.
        root.reset();
        PhoneTest::TearDown();
        skin.reset();
        // Otherwise the tests that follow would go on reading their files through this opener.
        SetSkinFileOpener(nullptr);
    }
    // Fills the contact in completely before it joins the model, and returns it so that a test can
    // change it later. No list is refilled here; that is left to the caller.
    CContact* AddContact(const std::string& number, const std::string& display, const std::string& account = "",
                         ContactState state = kStateOffline)
    {
        auto* contact = new CContact;
        contact->phone = FromUtf8(number);
        contact->display = FromUtf8(display);
        contact->account = FromUtf8(account);
        contact->SetPresence(state);
        phone->GetContacts().Add(contact);
        return contact;
    }
    // Draws every entry of the list once, as a repaint does.
    void DrawAll(CSelect* list)
    {
        // Declared before the DC that draws into it, so it is destroyed after it.
        wxBitmap bitmap(320, 400);
        wxMemoryDC dc(bitmap);
        // Each entry is drawn at the same 300 by 40 place, one over the other. The picture does
        // not matter; drawing is what brings a row's texts up to date before TextOf reads them.
        for (size_t i = 0; i < list->GetCount(); ++i)
            list->GetEntry(i)->Draw(dc, wxRect(0, 0, 300, 40), wxRect(0, 0, 320, 400));
    }
    // The text of an element of the entry's current look.
    static CWindow* ElementOf(CEntry* entry, const char* element)
    {
        // Null has three causes: the entry is not a skinned one, it has no look at present, or the
        // look has no such element. An entry can change its look, and Contact.Active has fewer
        // elements than Contact.Normal, so fetch the element anew after a change.
        auto* skinned = dynamic_cast<CEntrySkin*>(entry);
        CWindow* look = skinned ? skinned->GetLook() : nullptr;
        return look ? look->FindChild(element) : nullptr;
    }
    static std::string TextOf(CEntry* entry, const char* element)
    {
        CWindow* found = ElementOf(entry, element);
        return found ? ToUtf8(found->GetText()) : "<none>";
    }
    static bool ShownIn(CEntry* entry, const char* element)
    {
        CWindow* found = ElementOf(entry, element);
        // Tests the element's own hidden flag and not its parents'. A missing element counts as
        // not shown, so a misspelt name also gives false; pair such a check with one that must be
        // true.
        return found && !(found->GetFlags() & kElementHidden);
    }
    // Looks in the Lists dialog, and the name must exist there because the result of FindChild is
    // used unchecked. For a page's own panels use PagePanelShown.
    bool PanelShown(const char* name) const { return !(root->FindChild(name)->GetFlags() & kElementHidden); }

    // Declared before root, so that even without TearDown the window is destroyed before the skin
    // it came from.
    std::unique_ptr<CMemorySkin> skin;
    std::unique_ptr<CWindow> root;
};

// The same, with a frame for pages and the skin manager that binds their trees.
class PageTest : public ListTest {
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        // An ASSERT that failed in ListTest::SetUp ends only that function, so without this check
        // a manager and a frame would be made over an unfinished fixture.
        if (HasFatalFailure())
            return;
        // Made once the skin is loaded and before any page, since pages need it to bind their
        // trees.
        manager = std::make_unique<CSkinManager>();
        frame = new wxFrame(nullptr, wxID_ANY, "pages");
    }
    void TearDown() override
    {
        // Still null when SetUp gave up early. wxWidgets windows are ended with Destroy rather
        // than delete, and the pages go with the frame as its children, so a test must not use or
        // delete a page after this.
        if (frame)
            frame->Destroy();
        frame = nullptr;
        // Goes after the frame has been told to close, and before ListTest takes down the phone
        // and the skin.
        manager.reset();
        ListTest::TearDown();
    }
    // The page of `dialog` (any CPagePhone taking the skin copy and the frame first), at the dialog's size.
    template <typename Page, typename... Args>
    Page* MakePage(const char* dialog, Args&&... args)
    {
        // The other arguments follow the tree and the frame:
        // MakePage<CPageContact>("Dialog.Contact", phone.get(), true) calls CPageContact(tree,
        // frame, phone, true). The frame is the page's parent and owns it, so the pointer returned
        // is only for use.
        auto* page = new Page(CSkin::CreateWindow(dialog), frame, std::forward<Args>(args)...);
        // The size of Dialog.Contact and Dialog.History. It is fixed here and not read from the
        // skin, so a dialog of another size needs its own SetSize.
        page->SetSize(0, 0, 320, 200);
        return page;
    }
    bool PagePanelShown(wxWindow* page, const char* name) const
    {
        // The cast is unchecked, so the page has to be a CSkinnedPnl. Unlike PanelShown, a name
        // that is not in its tree gives false.
        CWindow* panel = static_cast<CSkinnedPnl*>(page)->GetSkin()->FindChild(name);
        return panel && !(panel->GetFlags() & kElementHidden);
    }

    std::unique_ptr<CSkinManager> manager;
    wxFrame* frame = nullptr;
};
