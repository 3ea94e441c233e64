// A row of the contact lists: a person's names, number, account, pictures and presence.
#pragma once

#include <wx/bitmap.h>

#include "app/entry_skin.h"

class CPerson;

// GUI thread; owned by its list. The person is not owned: the lists are
// refilled whenever the contacts change.
class CEntryContact : public CEntrySkin {
public:
    CEntryContact(CPerson* person, const wxString& normalName, const wxString& activeName);

    void* GetData() const override { return m_person; }
    CPerson* GetPerson() const { return m_person; }
    // Texts from the person, then both pictures from its avatar file (a
    // picture that cannot be drawn makes the person forget the file), then the
    // presence icon.
    void Draw(wxDC& dc, const wxRect& rect, const wxRect& clip) override;

private:
    wxBitmap m_large;
    wxBitmap m_small;
    CPerson* m_person;
};

// The skin visual of a presence state's icon ("Image.Icon.Status.Online" ...); empty for no state.
wxString GetPresenceIconVisual(long state);
