// Command events posted to a window, to be handled later on the GUI thread.
#pragma once

#include <wx/event.h>
#include <wx/string.h>

class wxWindow;

// Queues a command event of `type` and `id` carrying the integer, the text and
// the client data on the window's event handler; the window handles it after
// the current handler returns. Nothing for an id of 0 or less or no window.
// Any thread: worker threads report their results this way.
void PostCommandEvent(wxWindow* window, long id, long integer, void* clientData, const wxString& text,
                      wxEventType type = wxEVT_BUTTON);
void PostCommandString(wxWindow* window, long id, const wxString& text, wxEventType type = wxEVT_BUTTON);
void PostCommandText(wxWindow* window, long id, const char* text, wxEventType type = wxEVT_BUTTON);
void PostCommandData(wxWindow* window, long id, void* clientData, wxEventType type = wxEVT_BUTTON);
void PostCommandInt(wxWindow* window, long id, long integer, wxEventType type = wxEVT_BUTTON);
