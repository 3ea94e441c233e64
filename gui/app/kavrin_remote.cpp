// Messages of the single-instance channel.
#include "app/kavrin_remote.h"

#include "app/phone_win.h"

void CKavrinRemote::OnData(const char* bytes, size_t length)
{
    // Bytes that are not UTF-8 give an empty text, which the window ignores.
    PostToPhoneWin(kCommandRemoteCommandLine, wxString::FromUTF8(bytes, length));
}
