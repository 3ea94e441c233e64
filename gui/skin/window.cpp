// Skin elements: construction, tree, geometry, state and the base mouse behaviour.
#include "skin/window.h"

#include <wx/dc.h>
#include <wx/event.h>
#include <wx/window.h>

#include "foundation/localisation.h"
#include "foundation/text_utils.h"
#include "skin/command_events.h"
#include "skin/skin.h"
#include "skin/skin_attributes.h"
#include "skin/visual.h"

#include <cstdint>

namespace {

// Holds the skin's element tree: it reads elements from their descriptions, links and copies them,
// resolves their rectangles and turns mouse events into state bits, repaints and commands.
// Rectangles are not stored but worked out from the root down at each request, so a changed parent
// moves its children without further calls. A click climbs from the pressed element to the root,
// which posts the command. The pressed and hover elements are process-wide pointers that own
// nothing; the destructor clears them so that neither outlives its element.
CWindow* g_pressed = nullptr;
// Changed by SetHoverElement and the destructor; OnMouse sets the hover bit but leaves this
// pointer alone.
CWindow* g_hover = nullptr;

// `rect` moved by the origin of `to`.
wxRect OffsetBy(wxRect rect, const wxRect& to)
{
    // Added in 64 bits and clamped, because extreme skin coordinates could overflow an int.
    rect.x = ClampToInt(int64_t{rect.x} + to.x);
    rect.y = ClampToInt(int64_t{rect.y} + to.y);
    return rect;
}

}  // namespace

CWindow::CWindow(CSkin* skin, CPropertyBag* node)
    : CNamed(skin, node),
      m_coord(node, ReadSkinBool(node, "percentage")),
      m_text(ReadSkinString(node, "text")),
      m_extra(ReadSkinString(node, "extra")),
      // A visual must be defined before the first element that names it.
      m_brush(ReadSkinVisual(node, "brush"))
{
    // An attribute only ever sets its bit.
    static constexpr struct {
        const char* attribute;
        uint64_t bit;
    } kBooleans[] = {{"hidden", kElementHidden},         {"checked", kElementChecked},
                     {"percentage", kElementPercentage}, {"sizeable", kElementSizeable},
                     {"disabled", kElementDisabled}};
    for (const auto& b : kBooleans)
        if (ReadSkinBool(node, b.attribute))
            m_flags.Set(b.bit);
    if (m_brush)
        m_brush->Attach(this);
    wxString event = ReadSkinString(node, "event");
    // Without an event attribute the element's own name selects the command id.
    CSkin::AssignCommandId(this, event.empty() ? m_name : event);
}

// Written out so that the tree links keep their null defaults. Copied links would make two
// elements claim the same children, and both destructors would delete them. The brush is shared
// and not attached again.
CWindow::CWindow(const CWindow& other)
    : CNamed(other),
      m_id(other.m_id),
      m_flags(other.m_flags),
      m_coord(other.m_coord),
      m_text(other.m_text),
      m_extra(other.m_extra),
      m_brush(other.m_brush)
{
}

CWindow::~CWindow()
{
    // RemoveChild moves m_firstChild on, which ends the loop. The destructor does not unlink this
    // element from its own parent, so a child deleted alone must first be taken out with
    // RemoveChild.
    while (m_firstChild)
        delete RemoveChild(m_firstChild);
    if (g_pressed == this)
        g_pressed = nullptr;
    if (g_hover == this)
        g_hover = nullptr;
}

// A derived class has to override this, or CloneTree would copy its elements as plain CWindow
// objects.
CWindow* CWindow::Clone() const
{
    return new CWindow(*this);
}

// An override that does not call the base cuts its children off from the notification.
void CWindow::UpdateState()
{
    for (CWindow* child = m_firstChild; child; child = child->GetNext())
        child->UpdateState();
}

// `source` stays the clicked element all the way up, so an override in any ancestor can take the
// click before the root posts it.
void CWindow::OnClick(wxWindow* host, CWindow* source)
{
    if (m_parent) {
        m_parent->OnClick(host, source);
        return;
    }
    if (source)
        PostCommandEvent(host, source->GetId(), 0, source, source->GetExtra(), wxEVT_BUTTON);
}

void CWindow::Paint(wxDC& dc, const wxRect& /*clip*/)
{
    if (m_brush)
        m_brush->Draw(dc, GetAbsoluteRect(), m_text, m_flags.Get());
}

void CWindow::Attach(wxWindow* host)
{
    for (CWindow* child = m_firstChild; child; child = child->GetNext())
        child->Attach(host);
}

bool CWindow::OnKey(wxKeyEvent& event, wxWindow* host)
{
    return m_parent ? m_parent->OnKey(event, host) : false;
}

bool CWindow::OnMouse(wxMouseEvent& event, wxWindow* host)
{
    wxEventType type = event.GetEventType();
    if (type == wxEVT_ENTER_WINDOW) {
        if (host)
            host->SetToolTip(GetTooltip(m_name));
        m_flags.Set(kElementHover);
        // Coming back with the button still held restores the press that leaving cleared, so a
        // release here clicks again.
        if (g_pressed == this)
            m_flags.Set(kElementPressed);
    } else if (type == wxEVT_LEAVE_WINDOW) {
        if (host)
            host->SetToolTip(wxString());
        // g_pressed is kept, which lets a later Enter recognise the element.
        m_flags.Modify(0, kElementHover | kElementPressed);
    } else if (type == wxEVT_LEFT_DOWN) {
        m_flags.Set(kElementPressed);
        g_pressed = this;
        // The capture brings the button release to the host even when the mouse is outside its
        // window.
        if (host && !host->HasCapture())
            host->CaptureMouse();
    } else if (type == wxEVT_LEFT_UP) {
        // Only a release over the element clicks: leaving it cleared the press.
        if (m_flags.Get() & kElementPressed)
            OnClick(host, this);
        if (g_pressed == this)
            g_pressed = nullptr;
        if (host && host->HasCapture())
            host->ReleaseMouse();
        m_flags.Modify(0, kElementHover | kElementPressed);
    } else {
        return false;
    }
    Refresh(host, false);
    return false;
}

// Clone is virtual, so each copy keeps its class, and appending in sibling order keeps the drawing
// and hit order.
CWindow* CWindow::CloneTree() const
{
    CWindow* copy = Clone();
    for (CWindow* child = m_firstChild; child; child = child->GetNext())
        copy->AddChild(child->CloneTree());
    return copy;
}

// Takes ownership and appends. The child must not be linked elsewhere: its links are overwritten
// without telling the former siblings.
void CWindow::AddChild(CWindow* child)
{
    if (!child)
        return;
    child->m_parent = this;
    if (!m_firstChild) {
        m_firstChild = child;
        // A single child is its own neighbour on both sides, which RemoveChild tests for.
        child->m_previous = child->m_next = child;
        return;
    }
    // In the ring the element before the first is the last, so appending needs no walk.
    CWindow* last = m_firstChild->m_previous;
    child->m_previous = last;
    child->m_next = m_firstChild;
    last->m_next = child;
    m_firstChild->m_previous = child;
}

// A child of another parent is returned untouched, so a non-null result does not prove that
// anything was unlinked.
CWindow* CWindow::RemoveChild(CWindow* child)
{
    if (!child || child->m_parent != this || !m_firstChild)
        return child;
    if (child->m_next == child) {
        m_firstChild = nullptr;
    } else {
        child->m_previous->m_next = child->m_next;
        child->m_next->m_previous = child->m_previous;
        if (m_firstChild == child)
            m_firstChild = child->m_next;
    }
    return child;
}

// The ring has no null end; arriving at the parent's first child again is what ends a walk. A root
// has no siblings.
CWindow* CWindow::GetNext() const
{
    if (!m_parent || m_next == m_parent->m_firstChild)
        return nullptr;
    return m_next;
}

CWindow* CWindow::GetRoot()
{
    CWindow* root = this;
    while (root->m_parent)
        root = root->m_parent;
    return root;
}

CWindow* CWindow::FindChild(const wxString& name) const
{
    if (name.empty())
        return nullptr;
    for (CWindow* child = m_firstChild; child; child = child->GetNext()) {
        if (CompareNoCase(child->m_name.wc_str(), name.wc_str()) == 0)
            return child;
        if (CWindow* found = child->FindChild(name))
            return found;
    }
    return nullptr;
}

bool CWindow::Contains(const CWindow* element) const
{
    if (element == this)
        return true;
    for (CWindow* child = m_firstChild; child; child = child->GetNext())
        if (child->Contains(element))
            return true;
    return false;
}

void CWindow::LoadTexts()
{
    wxString text = GetDialogText(m_name);
    if (!text.empty())
        m_text = text;
    for (CWindow* child = m_firstChild; child; child = child->GetNext())
        child->LoadTexts();
}

bool CWindow::IsShown() const
{
    if (m_flags.Get() & kElementHidden)
        return false;
    return m_parent ? m_parent->IsShown() : true;
}

namespace {

// UpdateState runs only on a real change, so repeating a call with the same value does not walk
// the subtree again.
bool ChangeBit(CWindow& element, bool on, uint64_t bit)
{
    if (!element.Flags().Change(on, bit, 0))
        return false;
    element.UpdateState();
    return true;
}

}  // namespace

bool CWindow::Enable(bool enable)
{
    // Inverted, as the stored bit means disabled; Show does the same with the hidden bit.
    return ChangeBit(*this, !enable, kElementDisabled);
}

bool CWindow::Check(bool check)
{
    return ChangeBit(*this, check, kElementChecked);
}

bool CWindow::Show(bool show)
{
    return ChangeBit(*this, !show, kElementHidden);
}

// Kept apart from the disabled bit: lifting the restriction does not enable an element that
// Enable(false) switched off, since IsEnabled needs both bits clear.
bool CWindow::Restrict(bool restrict)
{
    return ChangeBit(*this, restrict, kElementRestricted);
}

// Several elements may share one command id, so the walk goes on after a match.
void CWindow::RestrictCommand(bool restrict, long id)
{
    if (m_id == id)
        Restrict(restrict);
    for (CWindow* child = m_firstChild; child; child = child->GetNext())
        child->RestrictCommand(restrict, id);
}

bool CWindow::SetBrush(const wxString& visual, bool force)
{
    CVisual* found = CSkin::FindVisual(visual);
    if (found || force)
        m_brush = found;
    return found != nullptr;
}

bool CWindow::Animate(wxWindow* host)
{
    // Every visual is asked on every tick, so none stops because an earlier one still runs.
    bool running = m_brush && m_brush->Animate(this, host);
    for (CWindow* child = m_firstChild; child; child = child->GetNext())
        running = child->Animate(host) || running;
    return running;
}

wxRect CWindow::GetRect() const
{
    // A root resolves against an empty parent, where percentages give 0, so its size has to come
    // in pixels.
    if (!m_parent)
        return RectIn(wxSize(0, 0));
    return RectIn(m_parent->GetRect().GetSize());
}

wxRect CWindow::RectIn(const wxSize& parentSize) const
{
    int64_t parentWidth = parentSize.x;
    int64_t parentHeight = parentSize.y;
    int64_t top = m_coord.top, left = m_coord.left, width = m_coord.width, height = m_coord.height,
            right = m_coord.right, bottom = m_coord.bottom;
    // Scaled first, so the zero tests below see pixels. In a parent 800 wide, left 250 and width
    // 500 become 200 and 400.
    if (m_flags.Get() & kElementPercentage) {
        top = parentHeight * top / 1000;
        bottom = parentHeight * bottom / 1000;
        height = parentHeight * height / 1000;
        left = parentWidth * left / 1000;
        right = parentWidth * right / 1000;
        width = parentWidth * width / 1000;
    }
    // A zero size stretches between the margins; a right or bottom margin anchors to that edge.
    if (width == 0)
        width = parentWidth - right - left;
    else if (right != 0)
        left = parentWidth - right - width;
    // In a parent 600 high, top 10, bottom 20 and height 0 give a height of 570; with height 100
    // the bottom margin wins over top, which becomes 480.
    if (height == 0)
        height = parentHeight - bottom - top;
    else if (bottom != 0)
        top = parentHeight - bottom - height;
    return wxRect(ClampToInt(left), ClampToInt(top), ClampToInt(width), ClampToInt(height));
}

// Each ancestor's GetRect climbs to the root again, so the cost grows with the square of the
// depth; HitTestIn passes rectangles down instead.
wxRect CWindow::GetAbsoluteRect() const
{
    const wxRect rect = GetRect();
    return m_parent ? OffsetBy(rect, m_parent->GetAbsoluteRect()) : rect;
}

wxRect CWindow::GetClientRect() const
{
    wxRect rect = GetRect();
    return wxRect(0, 0, rect.width, rect.height);
}

void CWindow::SetSize(const wxRect& rect)
{
    m_coord.top = rect.y;
    m_coord.left = rect.x;
    m_coord.width = rect.width;
    m_coord.height = rect.height;
    // A margin left over would make RectIn work out left or top anew from the parent's size. A
    // zero width or height in `rect` still stretches.
    m_coord.right = 0;
    m_coord.bottom = 0;
}

void CWindow::Refresh(wxWindow* host, bool update) const
{
    if (!host)
        return;
    wxRect rect = GetAbsoluteRect();
    host->RefreshRect(rect, false);
    if (update)
        host->Update();
}

CWindow* CWindow::HitTest(const wxPoint& point)
{
    // Nothing under a hidden element is shown, so nothing there is hit.
    if (!IsShown())
        return nullptr;
    return HitTestIn(point, GetAbsoluteRect());
}

CWindow* CWindow::HitTestIn(const wxPoint& point, const wxRect& absolute)
{
    // Each child's rectangle from this element's once: the walk stays linear in the tree's size.
    CWindow* kept = nullptr;
    wxRect keptRect;
    for (CWindow* child = m_firstChild; child; child = child->GetNext()) {
        // A disabled or hidden child is passed over with its whole subtree, so the point can reach
        // a sibling beneath it.
        if (!child->IsEnabled() || (child->m_flags.Get() & kElementHidden))
            continue;
        const wxRect rect = OffsetBy(child->RectIn(absolute.GetSize()), absolute);
        if (rect.Contains(point)) {
            // No early exit: a later match replaces an earlier one, because later siblings lie on
            // top.
            kept = child;
            keptRect = rect;
        }
    }
    if (!kept)
        return nullptr;
    // Only the topmost match is searched. If none of its children is hit, it is the answer itself,
    // and covered siblings are not tried.
    CWindow* deeper = kept->HitTestIn(point, keptRect);
    return deeper ? deeper : kept;
}

CWindow* CWindow::GetPressedElement()
{
    return g_pressed;
}

CWindow* CWindow::GetHoverElement()
{
    return g_hover;
}

void CWindow::SetHoverElement(CWindow* element)
{
    g_hover = element;
}

void CWindow::SetPressedElement(CWindow* element)
{
    g_pressed = element;
}

void CWindow::CancelPress(wxWindow* host)
{
    CWindow* pressed = g_pressed;
    g_pressed = nullptr;
    if (!pressed)
        return;
    // With the pressed bit gone, a button release that still arrives does not click. The capture
    // is already lost, so it is not released here.
    pressed->m_flags.Modify(0, kElementHover | kElementPressed);
    pressed->Refresh(host, false);
}
