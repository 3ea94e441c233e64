// The profile upload: the user's profile and avatar to the account service, and the password it establishes.
#pragma once

#include <wx/string.h>

#include "web/request_thread.h"
#include "web/skinned_window_ref.h"

class CProfile;

// Made and completed on the GUI thread (the constructor reads the profile and
// the avatar file there); Run (the base's) on its worker. The profile belongs
// to the phone model, which outlives the main window the job reports to.
class CUploadProfileThread : public CRequestThread {
public:
    // `login` and `password` are the service account's. The profile's service
    // lists go without their secrets: those are sent only to fetch contacts and invite.
    CUploadProfileThread(CProfile& profile, const wxString& url, const wxString& login, const wxString& password);

    // Acts on the answer while the main window lives and shows its skin.
    bool OnComplete() override;
    // Accepted: the established password becomes the profile's and the service
    // account's, the settings are saved and the account registers again with
    // it. Refused: the error box. A failed exchange: nothing. GUI thread.
    void OnReply(wxWindow* mainWindow);

    // The profile's "new_password" when set, else its "password".
    const wxString& GetEstablishedPassword() const { return m_password; }

private:
    CProfile& m_profile;
    wxString m_password;
    CSkinnedWindowRef m_window;
};
