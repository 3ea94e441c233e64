// The message boxes the web services show, as the dialogs implement them.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

// Button sets and pressed-button ids of the message boxes.
inline constexpr int kMessageBoxOk = 0;
inline constexpr int kMessageBoxYesNo = 2;
inline constexpr int kButtonOk = 5100;

// GUI thread; the boxes are modal.
class IWebMessageBoxes {
public:
    virtual ~IWebMessageBoxes() = default;
    // The error box: the message text of `textKey` (tags expanded), caption "caption.error", OK.
    virtual void ShowErrorBox(wxWindow* parent, const wxString& textKey) = 0;
    // The box with the message text of `textKey`, the dialog text of
    // `captionKey` and the buttons of `style`; the id of the pressed button.
    virtual int MessageBoxByKeys(wxWindow* parent, const wxString& textKey, const wxString& captionKey,
                                 int style) = 0;
    // The box with the parent's title as caption, the message text of
    // `textKey` and the buttons of `style`; the id of the pressed button.
    virtual int MessageBoxTitled(wxWindow* parent, const wxString& textKey, int style) = 0;
};

// Null until the dialogs are there. GUI thread.
IWebMessageBoxes* GetWebMessageBoxes();
void SetWebMessageBoxes(IWebMessageBoxes* boxes);

// Through the installed boxes; without any, the message goes to the debug log
// (level 0) so that a program without windows still tells what happened.
void ShowWebErrorBox(wxWindow* parent, const wxString& textKey);
int WebMessageBoxByKeys(wxWindow* parent, const wxString& textKey, const wxString& captionKey, int style);
int WebMessageBoxTitled(wxWindow* parent, const wxString& textKey, int style);
