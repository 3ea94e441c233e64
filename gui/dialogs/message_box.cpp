// The four openers of the skinned message box.
#include "dialogs/message_box.h"

#include "dialogs/message_dlg.h"
#include "foundation/localisation.h"
#include "skin/skin.h"
#include "skin/window.h"

// Opens the skinned message box: the openers that take text keys look up their words and end in
// SkinMessageBox, which runs the box modally and returns the ending id. One style value picks both
// the button panel and the keyboard ids.
wxString ButtonPanelName(int style)
{
    switch (style) {
    case kMessageOk:
        return "Panel.Button.OK";
    case kMessageOkCancel:
        return "Panel.Button.OKCancel";
    case kMessageYesNo:
        return "Panel.Button.YesNo";
    case kMessageYesNoCancel:
        return "Panel.Button.YesNoCancel";
    default:
        return wxString();
    }
}

int SkinMessageBox(const wxString& text, const wxString& caption, int style, wxWindow* parent)
{
    CWindow* skin = CSkin::CreateWindow("Dialog.MessageBox");
    if (!skin)
        return 0;
    wxString panelName = ButtonPanelName(style);
    // The panel is shown before the box exists, because the box's constructor shapes its window
    // from this skin.
    if (!panelName.empty())
        if (CWindow* panel = skin->FindChild(panelName))
            panel->Show(true);
    CMessageDlg box(skin, parent, text, caption, wxNO_BORDER | wxFRAME_SHAPED);
    // Needed before ShowModal, as the key handler reads these ids: style 2 gives Return 5103 and
    // Escape 5104.
    box.SetButtonIds(style);
    return box.ShowModal();
}

int MessageBoxByKeys(wxWindow* parent, const wxString& textKey, const wxString& captionKey, int style)
{
    return SkinMessageBox(GetMessageText(textKey, false), GetDialogText(captionKey), style, parent);
}

int ShowErrorBox(wxWindow* parent, const wxString& textKey)
{
    return MessageBoxByKeys(parent, textKey, "caption.error", kMessageOk);
}

int MessageBoxTitled(wxWindow* parent, const wxString& textKey, int style)
{
    return SkinMessageBox(GetText(textKey), wxString(), style, parent);
}
