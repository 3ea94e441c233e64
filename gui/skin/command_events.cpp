// Posting command events to windows.
#include "skin/command_events.h"

#include <wx/window.h>

void PostCommandEvent(wxWindow* window, long id, long integer, void* clientData, const wxString& text,
                      wxEventType type)
{
    if (!window || id <= 0)
        return;
    auto* event = new wxCommandEvent(type, static_cast<int>(id));
    event->SetInt(static_cast<int>(integer));
    event->SetExtraLong(integer);
    event->SetClientData(clientData);
    // A deep copy: the event may be handled on the GUI thread after the caller's text is gone.
    event->SetString(text.Clone());
    event->SetEventObject(window);
    // Queueing is thread-safe; the handler runs on the GUI thread.
    window->GetEventHandler()->QueueEvent(event);
}

void PostCommandString(wxWindow* window, long id, const wxString& text, wxEventType type)
{
    PostCommandEvent(window, id, 0, nullptr, text, type);
}

void PostCommandText(wxWindow* window, long id, const char* text, wxEventType type)
{
    PostCommandEvent(window, id, 0, nullptr, wxString::FromUTF8(text ? text : ""), type);
}

void PostCommandData(wxWindow* window, long id, void* clientData, wxEventType type)
{
    PostCommandEvent(window, id, 0, clientData, wxString(), type);
}

void PostCommandInt(wxWindow* window, long id, long integer, wxEventType type)
{
    PostCommandEvent(window, id, integer, nullptr, wxString(), type);
}
