// How the XCAP jobs tell the user that an exchange failed.
#include "web/xcap_failure.h"

#include "web/request_thread.h"
#include "web/skinned_window_ref.h"
#include "web/web_main_window.h"
#include "web/web_message_boxes.h"

void ShowXcapFailure(const wxString& textKey, int64_t status, bool needsSkin)
{
    wxWindow* mainWindow = GetWebMainWindowOrNone();
    if (needsSkin) {
        mainWindow = CSkinnedWindowRef(mainWindow).Get();
        if (!mainWindow)
            return;
    }
    CRequestThread::SetFailureTags(status);
    ShowWebErrorBox(mainWindow, textKey);
}
