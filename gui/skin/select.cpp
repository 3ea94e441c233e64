// Skinned lists.
#include "skin/select.h"

#include <wx/dc.h>
#include <wx/event.h>
#include <wx/window.h>

#include <algorithm>

#include "skin/drawing.h"
#include "skin/entry.h"
#include "skin/skin_attributes.h"
#include "skin/slider.h"
#include "skin/visual.h"

namespace {

// A wheel notch scrolls a tenth of the visible height.
constexpr int64_t kWheelStepPercent = 10;

// While a list routes the mouse into its entries' windows, the process-wide
// hover and pressed elements are the list's own; they go back on leaving.
class CSwappedMouseElements {
public:
    // The process-wide pair is saved in the initialisers, before the body replaces it with the
    // list's own.
    CSwappedMouseElements(CWindow*& hover, CWindow*& pressed)
        : m_hover(hover), m_pressed(pressed), m_globalHover(CWindow::GetHoverElement()),
          m_globalPressed(CWindow::GetPressedElement())
    {
        CWindow::SetHoverElement(m_hover);
        CWindow::SetPressedElement(m_pressed);
    }
    ~CSwappedMouseElements()
    {
        // What the routed event left as hover and pressed is stored in the list first; restoring
        // the outer pair before that would lose it.
        m_hover = CWindow::GetHoverElement();
        m_pressed = CWindow::GetPressedElement();
        CWindow::SetHoverElement(m_globalHover);
        CWindow::SetPressedElement(m_globalPressed);
    }
    CSwappedMouseElements(const CSwappedMouseElements&) = delete;
    CSwappedMouseElements& operator=(const CSwappedMouseElements&) = delete;

private:
    // References to the list's members, so the destructor's writes reach the list.
    CWindow*& m_hover;
    CWindow*& m_pressed;
    CWindow* m_globalHover;
    CWindow* m_globalPressed;
};

}  // namespace

CSelect::CSelect(CSkin* skin, CPropertyBag* node)
    : CWindow(skin, node),
      m_normal(ReadSkinVisual(node, "normal")),
      m_activeVisual(ReadSkinVisual(node, "active"))
{
    long columns = 1;
    if (node && !ReadSkinString(node, "column").empty())
        columns = ReadSkinLong(node, "column");
    // Zero columns would divide by zero: a list has at least one.
    m_columns = columns > 0 ? static_cast<uint64_t>(columns) : 1;
    m_space = ReadSkinLong(node, "space");
}

// Entries are owned one by one and are not copied: the clone starts empty, sharing the visuals and
// keeping the scroll offset and indices.
CSelect::CSelect(const CSelect& other)
    : CWindow(other),
      m_columns(other.m_columns),
      m_scroll(other.m_scroll),
      m_selection(other.m_selection),
      m_active(other.m_active),
      m_space(other.m_space),
      m_normal(other.m_normal),
      m_activeVisual(other.m_activeVisual)
{
}

CSelect::~CSelect()
{
    Clear();
}

CWindow* CSelect::Clone() const
{
    return new CSelect(*this);
}

// Compares the pointers, not what they point at. The entry count is the answer for no match.
size_t CSelect::FindEntry(const void* data) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i]->GetData() == data)
            return i;
    return m_entries.size();
}

bool CSelect::EntriesContain(const CWindow* element) const
{
    for (const auto& entry : m_entries)
        if (entry->Contains(element))
            return true;
    return false;
}

uint64_t CSelect::GetLineHeight(size_t index) const
{
    return static_cast<uint64_t>(static_cast<int64_t>(m_entries[index]->GetSize().height) + m_space);
}

// Steps from row to row and measures the first entry of each: five entries in two columns add up
// entries 0, 2 and 4. The spacing counts after the last row too.
uint64_t CSelect::GetTotalHeight() const
{
    uint64_t total = 0;
    for (size_t i = 0; i < m_entries.size(); i += m_columns)
        total += GetLineHeight(i);
    return total;
}

// Returns the index of the first entry in the row, not a row number. An offset equal to a row's
// height still belongs to that row: with rows of 20, offset 20 gives the first and 21 the second.
// Past the end the result can exceed the entry count, as five entries in two columns give 6.
size_t CSelect::GetLineAt(uint64_t offset) const
{
    size_t i = 0;
    while (i < m_entries.size()) {
        uint64_t height = GetLineHeight(i);
        if (height >= offset)
            break;
        offset -= height;
        i += m_columns;
    }
    return i;
}

uint64_t CSelect::GetLineTop(size_t index) const
{
    uint64_t top = 0;
    for (size_t i = 0; i < index && i < m_entries.size(); i += m_columns)
        top += GetLineHeight(i);
    return top;
}

int64_t CSelect::GetColumnWidth() const
{
    // A list narrower than its columns still gets one pixel per column.
    return std::max<int64_t>(1, GetRect().width / static_cast<int64_t>(m_columns));
}

size_t CSelect::EntryAt(const wxPoint& point) const
{
    wxRect rect = GetAbsoluteRect();
    int64_t dx = point.x - rect.x;
    int64_t dy = static_cast<int64_t>(m_scroll) + (point.y - rect.y);
    // Must come before the unsigned cast below. The entry count stands for no entry.
    if (dx < 0 || dy < 0)
        return m_entries.size();
    // With two columns of 50 and rows of 20, unscrolled, the point (60, 30) lies in the row
    // starting at entry 2, column 1, so it gives entry 3.
    size_t index = GetLineAt(static_cast<uint64_t>(dy)) + static_cast<size_t>(dx / GetColumnWidth());
    return std::min(index, m_entries.size());
}

// The list takes ownership of the entry. An index past the end appends.
void CSelect::Insert(size_t index, CEntry* entry)
{
    if (!entry)
        return;
    index = std::min(index, m_entries.size());
    m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(index), std::unique_ptr<CEntry>(entry));
    entry->OnEvent(GetRect().width);
}

void CSelect::Append(CEntry* entry)
{
    Insert(m_entries.size(), entry);
}

// Ownership passes to the caller. The index is not checked, so it must be below the entry count.
CEntry* CSelect::Remove(size_t index)
{
    CEntry* entry = m_entries[index].release();
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
    // Either pointer may refer to a window inside the entry that is leaving.
    m_hover = m_pressed = nullptr;
    if (static_cast<int64_t>(index) == m_selection) {
        size_t next = index;
        // The entry that moved into the gap becomes active, or the new last one: removing index 4
        // of 5 activates 3. In an emptied list SetActive ignores the 0.
        if (next >= m_entries.size())
            next = m_entries.empty() ? 0 : m_entries.size() - 1;
        SetActive(static_cast<int64_t>(next), true);
    }
    return entry;
}

void CSelect::Clear()
{
    m_entries.clear();
    m_hover = m_pressed = nullptr;
    m_selection = 0;
}

int64_t CSelect::Select(int64_t index, bool activate)
{
    int64_t previous = m_selection;
    // The cast turns a negative index into a huge one, so a single test rejects both ends.
    if (static_cast<uint64_t>(index) >= m_entries.size())
        return previous;
    m_selection = index;
    if (activate)
        SetActive(index, true);
    return previous;
}

void CSelect::SetActive(int64_t index, bool on)
{
    if (static_cast<uint64_t>(index) >= m_entries.size())
        return;
    // Switches off the former active entry first. The inner call has on false, so it goes no
    // deeper, and an m_active of -1 fails the range test.
    if (on && static_cast<uint64_t>(m_active) < m_entries.size())
        SetActive(m_active, false);
    CEntry* entry = m_entries[static_cast<size_t>(index)].get();
    // An entry without an active look never becomes m_active, though the former one has already
    // been switched off.
    if (!entry->HasActiveLook())
        return;
    if (on)
        m_active = index;
    else if (m_active == index)
        m_active = -1;
    if (on)
        entry->SetFlags(kEntryActive, 0);
    else
        entry->SetFlags(0, kEntryActive);
}

uint64_t CSelect::ScrollTo(int64_t offset)
{
    uint64_t previous = m_scroll;
    if (offset >= 0 && static_cast<uint64_t>(offset) == m_scroll)
        return previous;
    // The furthest offset that still fills the view: 300 of content in a view of 100 gives 200, so
    // a request for 250 ends at 200. Content shorter than the view makes this negative, and the
    // offset becomes 0.
    int64_t max = static_cast<int64_t>(GetTotalHeight()) - VisibleHeight();
    if (offset < 0)
        offset = 0;
    if (offset > max)
        offset = max < 0 ? 0 : max;
    m_scroll = static_cast<uint64_t>(offset);
    return previous;
}

void CSelect::EnsureVisible(int64_t index)
{
    if (static_cast<uint64_t>(index) >= m_entries.size())
        return;
    uint64_t top = GetLineTop(static_cast<size_t>(index));
    uint64_t height = GetLineHeight(static_cast<size_t>(index));
    uint64_t visible = static_cast<uint64_t>(std::max<int64_t>(0, VisibleHeight()));
    // Scrolls no further than needed: a row above the view is aligned to the top, one below to the
    // bottom. A row at 180 of height 20, in a view of 100 scrolled to 50, gives 200 - 100 = 100.
    if (top < m_scroll)
        ScrollTo(static_cast<int64_t>(top));
    else if (m_scroll + visible >= top + height)
        return;
    else
        ScrollTo(static_cast<int64_t>(top + height) - static_cast<int64_t>(visible));
}

uint64_t CSelect::SyncScrollBar(CSlider* slider)
{
    int64_t total = static_cast<int64_t>(GetTotalHeight());
    int64_t visible = VisibleHeight();
    if (static_cast<int64_t>(m_scroll) > total)
        m_scroll = static_cast<uint64_t>(std::max<int64_t>(0, total - visible));
    // The slider runs over the hidden part only: 300 of content in a view of 100 gives 0 to 200.
    // When everything fits, the range collapses and the scroll offset returns to 0, even without a
    // slider.
    if (visible != 0 && visible < total) {
        if (slider)
            slider->SetRange(0, total - visible, visible);
    } else {
        if (slider)
            slider->SetRange(0, 0, 0);
        m_scroll = 0;
    }
    // Set after the range, so that the value is applied to the new limits.
    if (slider)
        slider->SetValue(static_cast<int64_t>(m_scroll));
    return m_scroll;
}

void CSelect::Paint(wxDC& dc, const wxRect& clip)
{
    CWindow::Paint(dc, clip);
    wxRect rect = GetAbsoluteRect();
    wxRect area = clip.Intersect(rect);
    SetClipRect(dc, area);
    size_t i = GetLineAt(m_scroll);
    // Zero or negative, as the first row may start above the view: with one column, rows of 20 and
    // a scroll of 30, row 1 starts at 20 and y is -10.
    int64_t y = static_cast<int64_t>(GetLineTop(i)) - static_cast<int64_t>(m_scroll);
    int64_t width = GetColumnWidth();
    while (i < m_entries.size() && y < rect.height) {
        int64_t lineHeight = 0;
        for (uint64_t j = 0; j < m_columns && i < m_entries.size(); ++j, ++i) {
            CEntry* entry = m_entries[i].get();
            int height = entry->GetSize().height;
            // The tallest entry decides how far down the next row starts. It is measured before
            // the test below, so entries outside the clip count too.
            lineHeight = std::max<int64_t>(lineHeight, height);
            wxRect place(rect.x + static_cast<int>(j * width), rect.y + static_cast<int>(y), static_cast<int>(width),
                         height);
            if (!place.Intersects(area))
                continue;
            // The background follows the selection; the active look is a flag on the entry itself.
            CVisual* background = static_cast<int64_t>(i) == m_selection ? m_activeVisual : m_normal;
            if (background)
                background->Draw(dc, place, wxString(), 0);
            entry->Draw(dc, place, area);
            // The entry's walk ends by removing the clipping.
            SetClipRect(dc, area);
        }
        y += lineHeight + m_space;
    }
    dc.DestroyClippingRegion();
}

bool CSelect::OnKey(wxKeyEvent& event, wxWindow* host)
{
    if (event.GetEventType() != wxEVT_KEY_DOWN)
        return CWindow::OnKey(event, host);
    switch (event.GetKeyCode()) {
    case WXK_UP:
        if (m_selection > 0)
            Select(m_selection - 1, true);
        EnsureVisible(m_selection);
        break;
    case WXK_DOWN:
        // On the last entry Select refuses the index and the selection stays.
        Select(m_selection + 1, true);
        EnsureVisible(m_selection);
        break;
    case WXK_PAGEUP:
        ScrollTo(static_cast<int64_t>(m_scroll) - VisibleHeight());
        // The page keys select by the new scroll offset. With one column, rows of 20 and the
        // scroll at 100, GetLineAt gives row 4, which ends at 100, and EnsureVisible then moves
        // the scroll back to 80.
        Select(static_cast<int64_t>(GetLineAt(m_scroll)), true);
        EnsureVisible(m_selection);
        break;
    case WXK_PAGEDOWN:
        ScrollTo(static_cast<int64_t>(m_scroll) + VisibleHeight());
        Select(static_cast<int64_t>(GetLineAt(m_scroll)), true);
        EnsureVisible(m_selection);
        break;
    // Escape changes nothing in the list but still reaches the refresh and the OnClick call below.
    case WXK_ESCAPE:
        break;
    default:
        return CWindow::OnKey(event, host);
    }
    Refresh(host, false);
    OnClick(host, this);
    return true;
}

bool CSelect::OnMouse(wxMouseEvent& event, wxWindow* host)
{
    wxEventType type = event.GetEventType();
    if (type == wxEVT_MOUSEWHEEL && event.GetWheelRotation() != 0 && !m_entries.empty()) {
        // A missing wheel delta falls back to 120, the usual size of one notch, which also avoids
        // dividing by zero.
        int delta = event.GetWheelDelta() > 0 ? event.GetWheelDelta() : 120;
        // Whole notches only: a rotation of 60 with a delta of 120 gives 0. A positive rotation
        // lowers the offset, by 20 per notch in a view of 200.
        int64_t lines = event.GetWheelRotation() / delta;
        int64_t step = VisibleHeight() * kWheelStepPercent / 100;
        ScrollTo(static_cast<int64_t>(m_scroll) - lines * step);
        OnClick(host, this);
        Refresh(host, false);
    }
    // Runs before the swap, so the list's own handling still sees the process-wide hover and
    // pressed elements.
    bool result = CWindow::OnMouse(event, host);
    CSwappedMouseElements swapped(m_hover, m_pressed);
    size_t index = EntryAt(event.GetPosition());
    // When a window inside the entry takes the event, the selection moves there directly, without
    // Select and so without changing the active entry.
    if (index < m_entries.size() && m_entries[index]->OnMouse(event, host)) {
        m_selection = static_cast<int64_t>(index);
        return true;
    }
    if (type == wxEVT_LEFT_UP && index < m_entries.size()) {
        int64_t at = static_cast<int64_t>(index);
        // A click on the selected entry activates it if it is not active; if it already is, only a
        // sizeable list switches it off again.
        if (at == m_selection) {
            if (m_entries[index]->HasActiveLook()) {
                if (m_active != at)
                    SetActive(at, true);
                else if (IsSizeable())
                    SetActive(at, false);
            }
        } else {
            Select(at, true);
        }
        Refresh(host, false);
    }
    // A drag that began on a button inside an entry ends on that button.
    if (CWindow* pressed = CWindow::GetPressedElement())
        return pressed->OnMouse(event, host);
    return result;
}
