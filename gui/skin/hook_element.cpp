// Pushed event handlers.
#include "skin/hook_element.h"

#include <wx/window.h>

CHookElement::CHookElement(wxWindow* window, bool push) : m_window(window)
{
    if (push && window) {
        window->PushEventHandler(this);
        m_pushed = true;
    }
}

CHookElement::~CHookElement()
{
    // False keeps the window from deleting the handler, which is this object and already being
    // destroyed.
    if (m_pushed && m_window)
        m_window->PopEventHandler(false);
}
