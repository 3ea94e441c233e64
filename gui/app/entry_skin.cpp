// List entries drawn from the skin.
#include "app/entry_skin.h"

#include <wx/dc.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>

#include "skin/drawing.h"
#include "skin/skin.h"
#include "skin/skin_pictures.h"
#include "skin/visual.h"
#include "skin/window.h"

// Draws a list entry from its own copies of two skin dialogs. The constructor records only names
// and sizes; GetNormalWindow and GetActiveWindow make each copy on first use, and FollowLook then
// repoints the base's m_skin. SetFlags decides which look is current, and the element setters
// reach that look alone through Find. A derived row sets its texts and states, calls Draw, then
// paints its pictures on top.
CEntrySkin::CEntrySkin(const wxString& normalName, const wxString& activeName)
{
    const CWindow* normal = normalName.empty() ? nullptr : CSkin::FindWindow(normalName);
    // Returning here leaves the name empty, which later makes GetNormalWindow answer null without
    // asking the skin for a copy.
    if (!normal)
        return;
    m_normalName = normalName;
    m_normalSize = normal->GetRect().GetSize();
    if (const CWindow* active = activeName.empty() ? nullptr : CSkin::FindWindow(activeName)) {
        m_activeName = activeName;
        m_activeSize = active->GetRect().GetSize();
        m_hasActive = true;
    }
}

CEntrySkin::~CEntrySkin() = default;

CWindow* CEntrySkin::GetNormalWindow()
{
    if (!m_normal && !m_normalName.empty()) {
        m_normal.reset(CSkin::CreateWindow(m_normalName));
        FollowLook();
    }
    return m_normal.get();
}

CWindow* CEntrySkin::GetActiveWindow()
{
    if (!m_hasActive)
        return GetNormalWindow();
    if (!m_active) {
        m_active.reset(CSkin::CreateWindow(m_activeName));
        FollowLook();
    }
    return m_active.get();
}

void CEntrySkin::FollowLook()
{
    // This may be null until the look is copied; GetSize then falls back to the measured sizes.
    m_skin = m_activeShown ? m_active.get() : m_normal.get();
}

wxRect CEntrySkin::GetSize() const
{
    if (m_skin)
        return wxRect(m_skin->GetRect().GetSize());
    return wxRect(m_activeShown ? m_activeSize : m_normalSize);
}

void CEntrySkin::SetFlags(uint64_t set, uint64_t clear)
{
    // Setting wins when both words hold the bit. An entry without an active look stays on its
    // normal one.
    if (set & kEntryActive)
        m_activeShown = m_hasActive;
    else if (clear & kEntryActive)
        m_activeShown = false;
    FollowLook();
    CEntry::SetFlags(set, clear);
}

bool CEntrySkin::OnKey(wxKeyEvent& event, wxWindow* host)
{
    // Called for its effect: it copies the look if needed, so the base has a window to pass the
    // key to.
    GetLook();
    return CEntry::OnKey(event, host);
}

bool CEntrySkin::OnMouse(wxMouseEvent& event, wxWindow* host)
{
    GetLook();
    return CEntry::OnMouse(event, host);
}

void CEntrySkin::Draw(wxDC& dc, const wxRect& rect, const wxRect& clip)
{
    GetLook();
    CEntry::Draw(dc, rect, clip);
}

bool CEntrySkin::Contains(const CWindow* element) const
{
    return (m_normal && m_normal->Contains(element)) || (m_active && m_active->Contains(element));
}

CWindow* CEntrySkin::Find(const wxString& element)
{
    CWindow* look = GetLook();
    return look ? look->FindChild(element) : nullptr;
}

void CEntrySkin::SetText(const wxString& element, const wxString& text)
{
    if (CWindow* found = Find(element))
        found->SetText(text);
}

void CEntrySkin::EnableElement(const wxString& element, bool enable)
{
    // The second argument holds the bits for true and the third those for false, so "disabled"
    // goes with false.
    if (CWindow* found = Find(element))
        found->Flags().Change(enable, 0, kElementDisabled);
}

void CEntrySkin::CheckElement(const wxString& element, bool check)
{
    if (CWindow* found = Find(element))
        found->Flags().Change(check, kElementChecked, 0);
}

void CEntrySkin::ShowElement(const wxString& element, bool show)
{
    if (CWindow* found = Find(element))
        found->Flags().Change(show, 0, kElementHidden);
}

bool CEntrySkin::SetImage(wxDC& dc, const wxString& element, wxBitmap& cache, const wxString& file)
{
    // An empty name draws nothing even when the cache holds a picture.
    if (file.empty())
        return true;
    CWindow* found = Find(element);
    if (!found)
        return true;
    const wxRect rect = found->GetAbsoluteRect();
    // Once the cache is filled the file is not read again, even under another name. The bitmap has
    // this element's size, so every element needs a cache of its own.
    if (!cache.IsOk()) {
        if (!wxFileName::FileExists(file))
            return false;
        wxImage image;
        {
            // A broken picture is an answer of false, not a message box of the toolkit.
            wxLogNull quiet;
            if (!image.LoadFile(file, wxBITMAP_TYPE_ANY))
                return false;
        }
        if (!ScaleImageToFit(image, rect.width, rect.height))
            return false;
        cache = wxBitmap(image);
    }
    DrawBitmapAt(dc, rect, cache);
    return true;
}

void CEntrySkin::DrawVisual(wxDC& dc, const wxString& element, const wxString& visual)
{
    CWindow* found = Find(element);
    CVisual* look = CSkin::FindVisual(visual);
    if (found && look)
        look->Draw(dc, found->GetAbsoluteRect(), wxString(), 0);
}
