// A row of the active-calls list: one call with its party, state, codec, duration and picture.
#pragma once

#include <wx/bitmap.h>

#include "app/entry_skin.h"

class CCall;

// GUI thread; owned by its list. Does not own the call: the list is refilled
// after every change of the model's calls, and a row whose call has left the
// line slots draws nothing until then.
class CEntryActive : public CEntrySkin {
public:
    // The row's call buttons are enabled only for an established call; its
    // volume sliders show the current volumes (on the normal look).
    CEntryActive(CCall* call, const wxString& normalName, const wxString& activeName);

    void* GetData() const override { return m_call; }
    CCall* GetCall() const { return m_call; }
    void Draw(wxDC& dc, const wxRect& rect, const wxRect& clip) override;

private:
    CCall* m_call;
    wxBitmap m_picture;
};
