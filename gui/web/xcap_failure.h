// How the XCAP jobs tell the user that an exchange failed.
#pragma once

#include <wx/string.h>

#include <cstdint>

// GUI thread (completion steps). The error box of `textKey` over the main
// window, with the status in the failure tags. With `needsSkin` only while the
// main window is up and shows its skin; otherwise the box goes over whatever
// main window there is (the debug log without any).
void ShowXcapFailure(const wxString& textKey, int64_t status, bool needsSkin);
