// Contact rows.
#include "app/entry_contact.h"

#include "foundation/person.h"

// Draws a person as a contact row and maps presence states to icon visuals. Draw writes the texts
// into the current look, lets the base paint it, then lays the pictures and the presence icon on
// top, so the base call has to stay between the two groups.
CEntryContact::CEntryContact(CPerson* person, const wxString& normalName, const wxString& activeName)
    : CEntrySkin(normalName, activeName), m_person(person)
{
}

wxString GetPresenceIconVisual(long state)
{
    // Indexed directly by the state number, so the order is fixed: state 2 gives the Online icon.
    static const char* const kVisuals[] = {
        "Image.Icon.Status.Offline", "Image.Icon.Status.Invisible", "Image.Icon.Status.Online",
        "Image.Icon.Status.Away",    "Image.Icon.Status.Busy",      "Image.Icon.Status.Phone",
        "Image.Icon.Status.Lunch",   "Image.Icon.Status.BeBack",
    };
    if (state < 0 || state >= static_cast<long>(std::size(kVisuals)))
        return wxString();
    return kVisuals[state];
}

void CEntryContact::Draw(wxDC& dc, const wxRect& rect, const wxRect& clip)
{
    CPerson& person = *m_person;
    SetText("Contact.Name", person.GetDisplayName());
    SetText("Contact.Full", person.GetFullName());
    SetText("Contact.Phone", person.GetPhone());
    SetText("Contact.Label", person.GetDisplayWithPhone());
    SetText("Contact.Account", person.GetAccount());
    SetText("Contact.FirstName", person.firstName.Get());
    SetText("Contact.LastName", person.lastName.Get());
    SetText("Contact.City", person.city.Get());
    SetText("Contact.Country", person.country.Get());
    CEntrySkin::Draw(dc, rect, clip);
    if (!SetImage(dc, "Contact.Large", m_large, person.avatar.Get()))
        person.avatar = wxString();
    // Each size keeps its own bitmap because scaling depends on the element. If the large picture
    // failed, the name is already empty here and this call does nothing.
    if (!SetImage(dc, "Contact.Small", m_small, person.avatar.Get()))
        person.avatar = wxString();
    const wxString icon = GetPresenceIconVisual(static_cast<long>(person.GetState()));
    if (!icon.empty())
        DrawVisual(dc, "Contact.Icon", icon);
}
