// What the directory search asks of the contact-search dialog, which implements it.
#pragma once

#include <wx/window.h>

class CContacts;

// GUI thread. The object is the window itself (or lives exactly as long).
class ISearchContactDialog {
public:
    virtual ~ISearchContactDialog() = default;
    virtual wxWindow* GetWindow() = 0;
    // The result list, emptied by the dialog before each search.
    virtual CContacts& GetResults() = 0;
    // Redraws the results, enables "Search.Find" again and "Button.Add" when
    // there are results, and shows "error_no_contact_found" when there are none.
    virtual void RefreshResults() = 0;
};
