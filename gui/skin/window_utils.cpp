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

namespace {

// Whether the window's top-level window is minimized, or asked to start so and not mapped yet
// (the toolkit's own flag follows only once the window manager has answered).
bool IsMinimized(wxWindow* window)
{
    auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(window));
    if (!top)
        return false;
    if (top->IsIconized())
        return true;
    GdkWindow* gdk = top->GetHandle() ? gtk_widget_get_window(top->GetHandle()) : nullptr;
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

// The toolkit's focus request also asks the window manager to bring the
// window up, which would undo a minimize; inside a minimized window the focus
// moves within the window only and is there when the user brings it back.
void Focus(wxWindow* window, bool minimized)
{
    if (!minimized) {
        window->SetFocus();
        return;
    }
    GtkWidget* widget = window->GetHandle();
    if (!widget)
        return;
    if (gtk_widget_get_can_focus(widget))
        gtk_widget_grab_focus(widget);
    else
        gtk_widget_child_focus(widget, GTK_DIR_TAB_FORWARD);
}

}  // namespace

void FocusFirstChild(wxWindow* window, bool focusSelf)
{
    if (!window)
        return;
    const bool minimized = IsMinimized(window);
    for (wxWindow* child : window->GetChildren()) {
        if (child->IsShown() && child->IsEnabled()) {
            Focus(child, minimized);
            return;
        }
    }
    if (focusSelf)
        Focus(window, minimized);
}
