// The contacts page: the address book filtered by the main window's dial field, with the failing accounts'
// rows above it, and the buttons and menu of each contact's row.
#pragma once

#include "app/contact_list.h"
#include "app/page_phone.h"

class CPerson;
class CPhone;
class wxCommandEvent;

// Commands of the contact rows that the active-calls page does not share.
inline constexpr int kCommandManualAuto = 1073;
inline constexpr int kCommandContactChatHistory = 1082;
inline constexpr int kCommandRowClose = 1084;
inline constexpr int kCommandRowDelete = 1085;
inline constexpr int kCommandContactBlock = 1091;
inline constexpr int kCommandContactUnblock = 1092;

// GUI thread; a child of the main window. The model is not owned and outlives
// the page. Commands the page does not answer travel on to the main window.
class CPageContact : public CPagePhone {
public:
    // Takes the tree (a fresh copy of "Dialog.Contact") and fills the list
    // with every contact, the first one selected. With `showAccountErrors` the
    // failing accounts get their rows at the top of the list.
    CPageContact(CWindow* skin, wxWindow* parent, CPhone* model, bool showAccountErrors);

    // Re-sorts the address book and lists the contacts matching `filter`
    // (any case), the failing accounts' rows above them. A contact that was
    // highlighted stays highlighted while it is listed; otherwise `select`,
    // when listed, becomes the selected row without being highlighted.
    void Fill(CPhone& model, const wxString& filter, CPerson* select);

    void SetOnlineOnly(bool onlineOnly) { m_list.SetOnlineOnly(onlineOnly); }
    bool IsOnlineOnly() const { return m_list.IsOnlineOnly(); }
    bool ShowsAccountErrors() const { return m_showAccountErrors; }
    // The contact of the highlighted row, or none (also while an error row is highlighted).
    CPerson* GetActiveContact() const;
    // The contact of the selected row, or none when that row shows no contact.
    CPerson* GetSelectedContact() const;
    CContactList& GetList() { return m_list; }

private:
    CPerson* ContactAt(int64_t index) const;
    // The number to dial: one of the contact's numbers, offered in a list at
    // the clicked element, or at the row menu's button for a menu choice.
    void CallSelected(wxCommandEvent& event);
    void OnRowMenu(wxCommandEvent& event);
    void OnCall(wxCommandEvent& event);
    void OnManualAuto(wxCommandEvent& event);
    void OnFax(wxCommandEvent& event);
    void OnClose(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    // Block and unblock, each after the user's Yes.
    void OnBlock(wxCommandEvent& event);

    CPhone* m_model;
    CContactList m_list;
    bool m_showAccountErrors;
    // The row menu's button of the last menu opened: where a menu choice offers the numbers.
    CWindow* m_menuAnchor = nullptr;
};
