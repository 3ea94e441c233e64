// The main window's layout: docks, areas, page switching and the state of its
// buttons after every change.
#include <wx/textctrl.h>

#include <algorithm>

#include "app/call.h"
#include "app/page_contact.h"
#include "app/page_dial_pad.h"
#include "app/page_history.h"
#include "app/page_phone.h"
#include "app/phone.h"
#include "app/phone_win.h"
#include "bindings/wrapper_imp.h"
#include "skin/coord.h"
#include "skin/command_events.h"
#include "skin/element_functions.h"
#include "skin/select.h"
#include "skin/window.h"
#include "skin/window_rendering.h"
#include "skin/window_utils.h"

namespace {

// Below the last error row, so the block under "Header" does not touch it.
constexpr int kHeaderBottomGap = 4;
// The volume sliders show percent, a page being a tenth.
constexpr int64_t kVolumeMaximum = 100;
constexpr int64_t kVolumePage = 10;

bool Contains(const std::vector<wxWindow*>& panels, const wxWindow* page)
{
    return std::find(panels.begin(), panels.end(), page) != panels.end();
}

}  // namespace

// Membership in a dock's panel list decides, not visibility, so a page keeps its side area even
// while that area is hidden. A null page has none.
bool CPhoneWin::HasSideArea(const wxWindow* page) const
{
    // The areas take their pages only when the skin has them.
    return page && (Contains(m_rightDock.GetPanels(), page) || Contains(m_bottomDock.GetPanels(), page));
}

// The page is offered to the client pane first and to its side area second, because the test at
// the end reads what both of them took.
void CPhoneWin::DockPage(wxWindow* page, CShowElement& side)
{
    m_dock.AddPanel(page);
    // Docking shows the page in the client pane; one that its side area takes
    // leaves the pane to the start page.
    side.AddPanel(page);
    if (HasSideArea(page) && m_dock.GetShown() == page) {
        m_dock.Show(nullptr);
        side.Layout();
    }
}

void CPhoneWin::PlaceDockArea()
{
    // The dock needs the element's place in the window and the window's place on the screen, so
    // this has to run after a move as well as after a resize.
    CWindow* area = GetSkin()->FindChild("Dock.Area");
    if (!area)
        return;
    m_dock.SetRect(area->GetAbsoluteRect(), GetScreenRect());
}

// The order matters: the header is fitted to its error rows first, Middle moves below it, and only
// then are the docks and the sign-up page placed, since they take their rectangles from the
// elements just moved.
void CPhoneWin::LayoutPanels()
{
    CWindow* root = GetSkin();
    if (CSelect* list = m_accountErrors.GetList()) {
        // The rows must be filled before GetTotalHeight is read, or the header would be fitted to
        // the previous errors.
        FillAccountErrors();
        CWindow* header = root->FindChild("Header");
        CWindow* middle = root->FindChild("Middle");
        if (header && middle) {
            wxRect headerRect = header->GetRect();
            // With the list at y 60 and rows 40 high in total, the header becomes 60 + 40 + 4 =
            // 104 high.
            headerRect.height = list->GetRect().y + static_cast<int>(list->GetTotalHeight()) + kHeaderBottomGap;
            header->SetSize(headerRect);
            wxRect middleRect = middle->GetRect();
            // Middle starts on the header's last pixel row: a header at y 0 and 104 high puts it
            // at 103. Its height is kept, so it moves without shrinking.
            middleRect.y = headerRect.y + headerRect.height - 1;
            middle->SetSize(middleRect);
            header->Refresh(this, false);
            middle->Refresh(this, false);
        }
    }
    PlaceDockArea();
    m_rightDock.Layout();
    m_bottomDock.Layout();
    CWindow* signUpArea = root->FindChild("SignUp");
    if (signUpArea && m_pageSignUp)
        m_pageSignUp->SetSize(signUpArea->GetAbsoluteRect());
}

void CPhoneWin::OnSize(wxSizeEvent& /*event*/)
{
    // Not passed on: the frame's own handler would only repeat the resize.
    wxSize size = GetClientSize();
    // The skin takes the new size before LayoutPanels, which reads the rectangles of its elements.
    ResizeSkinnedWindow(this, GetSkin(), wxRect(0, 0, size.x, size.y));
    m_model->GetOptions().general.windowMain.Store(this);
    LayoutPanels();
}

// A move changes no element's size, so only the docks are placed again, not the header or the
// sign-up page. Unlike OnSize, this passes the event on.
void CPhoneWin::OnMove(wxMoveEvent& event)
{
    m_model->GetOptions().general.windowMain.Store(this);
    PlaceDockArea();
    m_rightDock.Layout();
    m_bottomDock.Layout();
    event.Skip();
}

// Sets the root to the bounding box of its visible fixed children. A sizeable root is left at the
// size it has. With skinOnly the window itself keeps its size; otherwise it is resized too, which
// can lead back into OnSize.
void CPhoneWin::FitToVisibleChildren(CWindow* root, bool skinOnly)
{
    if (!root || root->IsSizeable())
        return;
    // A child that stretches to the root's edge or keeps a margin from it follows
    // the root: counted, it would hold the root at its present size on that axis.
    int left = 0, top = 0, right = 0, bottom = 0;
    // Each flag marks that a child has been counted on that axis. Without them the initial zeros
    // would enter the minimum and pull the left or top edge to 0.
    bool anyAcross = false, anyDown = false;
    for (CWindow* child = root->GetFirstChild(); child; child = child->GetNext()) {
        // Leaving out hidden children is what lets SetAreasShown measure the window without its
        // areas.
        if (!child->IsShown() || (child->GetFlags() & kElementPercentage))
            continue;
        const CCoord& coord = child->GetCoord();
        wxRect rect = child->GetAbsoluteRect();
        if (coord.width != 0 && coord.right == 0) {
            left = anyAcross ? std::min(left, rect.GetLeft()) : rect.GetLeft();
            right = anyAcross ? std::max(right, rect.GetRight()) : rect.GetRight();
            anyAcross = true;
        }
        if (coord.height != 0 && coord.bottom == 0) {
            top = anyDown ? std::min(top, rect.GetTop()) : rect.GetTop();
            bottom = anyDown ? std::max(bottom, rect.GetBottom()) : rect.GetBottom();
            anyDown = true;
        }
    }
    // Both axes need at least one fixed child; with only one of them measured, the root keeps its
    // size on both.
    if (!anyAcross || !anyDown)
        return;
    // GetRight and GetBottom name the last pixel inside, hence the plus one: children at x 0 to
    // 299 and 300 to 449 give 449 - 0 + 1 = 450.
    wxSize size(right - left + 1, bottom - top + 1);
    wxRect rootRect = root->GetRect();
    root->SetSize(wxRect(rootRect.GetPosition(), size));
    if (!skinOnly)
        SetSize(wxRect(GetPosition(), size));
}

// Fits the skin twice: first with both areas hidden, so that children which follow the root return
// to the base size, then with the areas as wanted. Only the second pass resizes the window, so it
// does not pass through the smaller size.
void CPhoneWin::SetAreasShown(CWindow* root, bool shown, const wxString& areaToSet, const wxString& otherArea)
{
    CElementRef toSet(root, areaToSet);
    CElementRef other(root, otherArea);
    // Read before both areas are hidden below; afterwards the other area's former state would be
    // lost.
    bool otherShown = other.IsShown();
    toSet.Show(false, this);
    other.Show(false, this);
    FitToVisibleChildren(root, true);
    toSet.Show(shown, this);
    other.Show(otherShown, this);
    FitToVisibleChildren(root, false);
    // A window whose size did not change gets no size event: the pages follow here.
    m_rightDock.Layout();
    m_bottomDock.Layout();
}

void CPhoneWin::ShowBottomArea(bool shown)
{
    // One docked panel in either dock is enough. With none there is nothing to show in the areas,
    // and the window keeps its size.
    if (!m_rightDock.GetPanels().empty() || !m_bottomDock.GetPanels().empty())
        SetAreasShown(GetSkin(), shown, "Bottom.Area", "Right.Area");
}

void CPhoneWin::ShowRightArea(bool shown)
{
    if (!m_rightDock.GetPanels().empty() || !m_bottomDock.GetPanels().empty())
        SetAreasShown(GetSkin(), shown, "Right.Area", "Bottom.Area");
}

void CPhoneWin::OnToggleBottom(wxCommandEvent& /*event*/)
{
    CElementRef dock(GetSkin(), "Bottom.Dock");
    if (dock)
        ShowBottomArea(!dock.IsShown());
    // The page buttons follow what the area now shows.
    UpdatePages();
}

void CPhoneWin::OnToggleRight(wxCommandEvent& /*event*/)
{
    CElementRef area(GetSkin(), "Right.Area");
    if (area)
        ShowRightArea(!area.IsShown());
    // The page buttons follow what the area now shows.
    UpdatePages();
}

void CPhoneWin::OnShowActive(wxCommandEvent& /*event*/)
{
    // The area opens first, so the docks are already laid out for the new window size when
    // ShowPage picks the page.
    ShowRightArea(true);
    ShowPage(m_pageActive);
}

void CPhoneWin::OnShowDialPad(wxCommandEvent& /*event*/)
{
    ShowRightArea(true);
    ShowPage(m_pageDialPad);
}

void CPhoneWin::OnShowHistory(wxCommandEvent& /*event*/)
{
    ShowBottomArea(true);
    ShowPage(m_pageHistory);
}

void CPhoneWin::OnShowContact(wxCommandEvent& /*event*/)
{
    ShowBottomArea(true);
    ShowPage(m_pageContact);
}

// The sign-up page replaces the whole client pane and returns early. Other pages go to the client
// pane or to a side dock, and the buttons are updated last. A null page changes no pane and only
// updates the buttons.
void CPhoneWin::ShowPage(wxWindow* page)
{
    CWindow* root = GetSkin();
    if (page && page == m_pageSignUp) {
        SetNamedElementVisible(this, root, "Client", false);
        // The pane is emptied so that no docked page stays on screen beside the sign-up page.
        m_dock.Show(nullptr);
        if (CWindow* area = root->FindChild("SignUp"))
            SetSkinnedWindowSize(page, area->GetAbsoluteRect());
        page->Show();
        return;
    }
    if (page && page == m_pageActive)
        SetNamedElementBrush(this, root, "Show.Active", "Click.Main");
    // While the sign-up page is shown, the client pane stays hidden and a page can only be picked
    // in its side dock further down. A page the dock does not hold is left where it is, and its
    // parent is asked to come forward.
    if (page && (!m_pageSignUp || !m_pageSignUp->IsShown())) {
        SetNamedElementVisible(this, root, "Client", true);
        // A page of the right or bottom area is shown there: through the client
        // pane it would only push that pane's page out and leave it empty.
        if (m_dock.Holds(page)) {
            if (!HasSideArea(page))
                m_dock.Show(page);
        } else
            PostCommandData(page->GetParent(), kCommandRaiseContainer, nullptr);
        FocusFirstChild(this, false);
    }
    if (Contains(m_rightDock.GetPanels(), page))
        m_rightDock.ShowPanel(page);
    if (Contains(m_bottomDock.GetPanels(), page))
        m_bottomDock.ShowPanel(page);
    UpdatePages();
}

// Compares skin names without regard to case and shows the first match; pages that are null or
// have no skin are passed over, and an unknown name does nothing. Unlike the Show handlers, it
// does not open the page's area first.
void CPhoneWin::ShowPageByName(const wxString& name)
{
    wxString wanted = name.Lower();
    for (CPagePhone* page : {m_pageActive, static_cast<CPagePhone*>(m_pageContact),
                             static_cast<CPagePhone*>(m_pageHistory), static_cast<CPagePhone*>(m_pageDialPad)}) {
        if (page && page->GetSkin() && page->GetSkin()->GetName().Lower() == wanted) {
            ShowPage(page);
            return;
        }
    }
}

void CPhoneWin::CheckPageButton(const wxString& buttonName, wxWindow* page)
{
    // A page outside the dock leaves its button unchecked even if it is visible elsewhere.
    bool shown = page && m_dock.Holds(page) && page->IsShown();
    SetNamedElementChecked(this, GetSkin(), buttonName, shown);
}

// Does more than refresh the display: it also applies the mute toggles to the current call and
// posts the level meter command, so a change to a toggle or to the call takes effect only once
// this has run.
void CPhoneWin::UpdatePages()
{
    CWindow* root = GetSkin();
    CheckPageButton("Show.Active", m_pageActive);
    CheckPageButton("Show.History", m_pageHistory);
    CheckPageButton("Show.Contact", m_pageContact);
    CheckPageButton("Show.DialPad", m_pageDialPad);
    m_lines.Refresh(*m_model, this);

    // The range is set before the value, so that the value is placed on the 0 to 100 scale.
    m_speakerVolume.SetRange(0, kVolumeMaximum, kVolumePage);
    m_speakerVolume.SetValue(GetSpeakerVolume());
    m_speakerVolume.Refresh(this);
    m_microphoneVolume.SetRange(0, kVolumeMaximum, kVolumePage);
    m_microphoneVolume.SetValue(GetMicrophoneVolume());
    m_microphoneVolume.Refresh(this);

    SetNamedElementEnabled(this, root, "Show.Active", m_model->GetActiveCount() != 0);
    SetNamedElementEnabled(this, root, "Show.History", m_model->GetHistoryCount() != 0);

    CCall* current = m_model->GetCurrentCallMember();
    CCall* call = m_model->GetCurrentCall();
    // Typed text is enough for the fax, auto, dial and menu buttons. With nothing typed and a
    // waiting call as the current one, Manual.Dial and Manual.Hang are enabled and Manual.Menu is
    // not.
    bool typed = !m_dialFilter.IsEmpty();
    SetNamedElementEnabled(this, root, "Manual.Fax", typed || current);
    SetNamedElementEnabled(this, root, "Manual.Auto", typed || current);
    SetNamedElementEnabled(this, root, "Manual.Dial", typed || (call && m_model->IsWaitingCall(call)));
    SetNamedElementEnabled(this, root, "Manual.Menu", typed);
    SetNamedElementEnabled(this, root, "Manual.Hang", call != nullptr);
    bool active = m_model->IsActiveCall(call);
    bool held = call && m_model->IsHeldCall(call);
    // The button is enabled both for an active and for a held call; the check mark tells the two
    // apart.
    SetNamedElementEnabled(this, root, "Manual.Hold", active || held);
    SetNamedElementChecked(this, root, "Manual.Hold", held);
    SetNamedElementEnabled(this, root, "Manual.Transfer", active || held);

    COptions& options = m_model->GetOptions();
    SetNamedElementVisible(this, root, "Group.Account", options.accounts.GetCount() > 0);
    // The search stops at the first account with the profile's name. If there is none, account
    // stays null and both buttons below are hidden; otherwise exactly one is shown.
    CAccount* account = nullptr;
    for (size_t i = 0; i < options.accounts.GetCount() && !account; ++i)
        if (options.accounts.Item(i)->GetName() == options.profile.GetAccount())
            account = options.accounts.Item(i);
    SetNamedElementVisible(this, root, "Button.Register", account && !account->IsRegistered());
    SetNamedElementVisible(this, root, "Button.Unregister", account && account->IsRegistered());

    // The toggles hold the mute state, not the call. Applying them on each update gives a call
    // that has just become current the same setting as the one before.
    if (current) {
        if (m_speakerToggle.IsChecked())
            current->MuteSpeaker();
        else
            current->UnmuteSpeaker();
        if (m_microphoneToggle.IsChecked())
            current->MuteMicrophone();
        else
            current->UnmuteMicrophone();
    }
    PostCommandInt(kCommandLevelMeters, current ? 1 : 0);
}

// A skin with the named group opens or closes it; in a skin without one, the same command flips
// the toggle instead. UpdatePages must follow, as it carries the toggle's new state to the call.
void CPhoneWin::ToggleGroup(const wxString& groupName, CElementRef& toggle)
{
    CElementRef group(GetSkin(), groupName);
    if (group)
        group.Show(!group.IsShown(), this);
    else
        toggle.Check(!toggle.IsChecked(), this);
    UpdatePages();
}

void CPhoneWin::OnToggleMicrophoneGroup(wxCommandEvent& /*event*/)
{
    ToggleGroup("Group.Microphone", m_microphoneToggle);
}

void CPhoneWin::OnToggleSpeakerGroup(wxCommandEvent& /*event*/)
{
    ToggleGroup("Group.Speaker", m_speakerToggle);
}

// Both lists are filtered by the same text, and no contact is asked to be selected. The buttons
// come last, since several of them depend on whether the filter field is empty.
void CPhoneWin::FilterContacts(const wxString& text)
{
    if (m_pageContact)
        m_pageContact->Fill(*m_model, text, nullptr);
    if (m_pageHistory)
        m_pageHistory->Fill(m_model->GetHistories(), text);
    UpdatePages();
}

void CPhoneWin::OnFilterChanged(wxCommandEvent& event)
{
    FilterContacts(m_dialFilter.GetValue());
    event.Skip();
}

// Keeps the typed filter, where RefillContactPage drops it. The layout follows because it also
// refills the account errors, which can change the header's height.
void CPhoneWin::RefreshContacts()
{
    FilterContacts(m_dialFilter.GetValue());
    LayoutPanels();
}
