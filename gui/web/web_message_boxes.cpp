// The message boxes of the web services, or the log while there are none.
#include "web/web_message_boxes.h"

#include "foundation/debug_log.h"
#include "foundation/localisation.h"

namespace {

// Routes each message box request to the installed implementation, or writes the message text to
// the log when SetWebMessageBoxes has installed none or was given null.
IWebMessageBoxes* g_boxes = nullptr;

}  // namespace

IWebMessageBoxes* GetWebMessageBoxes()
{
    return g_boxes;
}

void SetWebMessageBoxes(IWebMessageBoxes* boxes)
{
    g_boxes = boxes;
}

void ShowWebErrorBox(wxWindow* parent, const wxString& textKey)
{
    if (g_boxes) {
        g_boxes->ShowErrorBox(parent, textKey);
        return;
    }
    Log(GetMessageText(textKey, false), kLogAlways);
}

int WebMessageBoxByKeys(wxWindow* parent, const wxString& textKey, const wxString& captionKey, int style)
{
    if (g_boxes)
        return g_boxes->MessageBoxByKeys(parent, textKey, captionKey, style);
    Log(GetMessageText(textKey, false), kLogAlways);
    // With no box there is no button to press, so the answer is kButtonOk whatever `style` asks
    // for, kMessageBoxYesNo included.
    return kButtonOk;
}

int WebMessageBoxTitled(wxWindow* parent, const wxString& textKey, int style)
{
    if (g_boxes)
        return g_boxes->MessageBoxTitled(parent, textKey, style);
    // `parent` and `style` play no part in the log fallback.
    Log(GetMessageText(textKey, false), kLogAlways);
    return kButtonOk;
}
