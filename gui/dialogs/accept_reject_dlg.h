// A yes-or-no question about a request that arrived on a call (a transfer request).
#pragma once

#include "skin/skinned_dlg.h"

enum AcceptRejectCommand : int {
    kCommandAccept = 1031,  // "AcceptReject.Accept"
    kCommandReject = 1032,  // "AcceptReject.Reject"
};

// GUI thread only. Ends with 1031 or 1032, 5100 on Return, 5101 on Escape or
// close, -1 when its call went (through CCall::RunDialog): only 1031 accepts.
class CAcceptRejectDlg : public CSkinnedDlg {
public:
    // Takes `skin` (a copy of "Dialog.AcceptReject"); the message goes into "AcceptReject.Message".
    CAcceptRejectDlg(CWindow* skin, wxWindow* parent, const wxString& title, const wxString& message);
};
