// A search of the account service's directory of users, for the contact-search dialog.
#pragma once

#include "web/request_thread.h"
#include "web/search_contact_dialog.h"
#include "web/skinned_window_ref.h"

// Made and completed on the GUI thread; Run (the base's) on its worker.
class CSearchContactThread : public CRequestThread {
public:
    // The search goes to the directory-search URL without login or password.
    CSearchContactThread(ISearchContactDialog& owner, const wxString& text);

    // Drives the dialog while it lives and shows its skin; nothing otherwise.
    bool OnComplete() override;
    // Appends the found persons to the dialog's results and has it redraw them. GUI thread.
    void OnReply(ISearchContactDialog& owner);

private:
    ISearchContactDialog& m_owner;
    CSkinnedWindowRef m_window;
};
