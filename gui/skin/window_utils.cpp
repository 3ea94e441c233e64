// Window-manager requests and focus.
#include "skin/window_utils.h"

#include <wx/frame.h>
#include <wx/html/htmlwin.h>
#include <wx/toplevel.h>

#include <gtk/gtk.h>

void SetKeepAbove(wxWindow* window, bool above)
{
    auto* top = dynamic_cast<wxTopLevelWindow*>(window);
    if (!top)
        return;
    // The toolkit turns this style into the window manager's keep-above hint.
    long style = top->GetWindowStyleFlag();
    long wanted = above ? (style | wxSTAY_ON_TOP) : (style & ~static_cast<long>(wxSTAY_ON_TOP));
    if (wanted != style)
        top->SetWindowStyleFlag(wanted);
}

void MaximizeFrame(wxFrame* frame)
{
    if (frame)
        frame->Maximize(true);
}

void RequestAttention(wxWindow* window)
{
    // The urgency hint itself: the toolkit's own request reads a null pointer
    // under openbox and takes the program down.
    auto* top = dynamic_cast<wxTopLevelWindow*>(window);
    if (top && top->GetHandle() && GTK_IS_WINDOW(top->GetHandle()))
        gtk_window_set_urgency_hint(GTK_WINDOW(top->GetHandle()), TRUE);
}

void ScrollHtmlToEnd(wxHtmlWindow* window)
{
    if (window)
        window->Scroll(-1, window->GetScrollRange(wxVERTICAL));
}

void FocusFirstChild(wxWindow* window, bool focusSelf)
{
    if (!window)
        return;
    for (wxWindow* child : window->GetChildren()) {
        if (child->IsShown() && child->IsEnabled()) {
            child->SetFocus();
            return;
        }
    }
    if (focusSelf)
        window->SetFocus();
}
