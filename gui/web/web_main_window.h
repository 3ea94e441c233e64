// What the web services ask of the main window, which implements it.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

// Commands the web services send the main window.
inline constexpr int kCommandExit = 1029;
inline constexpr int kCommandUpdateDownloaded = 1147;
inline constexpr int kCommandUpdateFailed = 1148;

// GUI thread, every operation.
class IWebMainWindow {
public:
    virtual ~IWebMainWindow() = default;
    // The window itself: jobs keep a weak reference to it and report only while it lives.
    virtual wxWindow* GetWindow() = 0;
    // Queues the button command `id` carrying `value` on the main window; it is handled later.
    virtual void PostCommandInt(int id, long value) = 0;
    // Announces a newer version: the new-version notice, whose confirmation
    // starts the download of `url` with the main window's progress window.
    virtual void OnNewVersion(const wxString& url, const wxString& version, const wxString& library) = 0;
    // The provisioning identification dialog: on OK the entered login is
    // stored in the settings' "provision" section and the provisioning
    // preferences, and true is returned; false on cancel or without the dialog.
    virtual bool AskProvisionIdent() = 0;
};

// The one main window: null before it exists and after it is destroyed. GUI thread.
IWebMainWindow* GetWebMainWindow();
void SetWebMainWindow(IWebMainWindow* window);
// The main window's own window, which jobs report to; null without a main window.
wxWindow* GetWebMainWindowOrNone();
