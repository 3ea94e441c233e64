// Offers a person's numbers in a pop-up list. GUI thread.
#pragma once

#include <wx/string.h>

class CWindow;
class wxWindow;

// The numbers of a person, as the contact record keeps them.
struct PersonNumbers {
    wxString phone;  // the main number, or the person's address at the service
    wxString work;
    wxString home;
    wxString cell;
};

// One entry per number that is not empty ("Kavrin" for a main number that is
// an address, else "Primary"; "Work phone", "Home phone", "Cell phone"). With
// several the list pops up under the anchor element and the chosen number is
// returned; one is returned at once; none, or no choice, gives an empty text.
// Without an anchor the last one given is used.
wxString ShowPhoneNumberMenu(wxWindow* parent, CWindow* anchor, const PersonNumbers& person);
