// The skin tag Select: a list of entries in one or more columns, scrolled by
// pixels, drawn over a normal and an active background, with its own wheel,
// click and navigation-key handling.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "skin/window.h"

class CEntry;
class CSlider;

// GUI thread, like the whole tree. Owns its entries. Dialogs reach it through CSelectRef.
class CSelect : public CWindow {
public:
    // Reads column, space, normal and active.
    CSelect(CSkin* skin, CPropertyBag* node);
    // Deletes every entry.
    ~CSelect() override;

    // A copy of the settings, without entries.
    CWindow* Clone() const override;
    void Paint(wxDC& dc, const wxRect& clip) override;
    // Up, Down, Page Up, Page Down and Escape; other keys go to the parent.
    bool OnKey(wxKeyEvent& event, wxWindow* host) override;
    bool OnMouse(wxMouseEvent& event, wxWindow* host) override;

    size_t GetCount() const { return m_entries.size(); }
    // `index` must be below the count.
    CEntry* GetEntry(size_t index) const { return m_entries[index].get(); }
    // The first entry showing `data`; the count when none.
    size_t FindEntry(const void* data) const;
    // Whether `element` lies in the skin window of one of the entries (compared, never followed).
    bool EntriesContain(const CWindow* element) const;
    int64_t GetSelection() const { return m_selection; }
    int64_t GetActive() const { return m_active; }
    uint64_t GetColumns() const { return m_columns; }
    uint64_t GetScroll() const { return m_scroll; }
    uint64_t GetTotalHeight() const;
    // The list takes the entry; selection, active entry and scroll stay as they are.
    void Insert(size_t index, CEntry* entry);
    void Append(CEntry* entry);
    // Takes the entry out and hands it to the caller (`index` below the count);
    // removing the selected entry activates the one that takes its place.
    CEntry* Remove(size_t index);
    // Deletes every entry; the selection goes back to 0, the active index and the scroll stay.
    void Clear();
    // Returns the previous selection; an index beyond the end is ignored.
    int64_t Select(int64_t index, bool activate);
    void SetActive(int64_t index, bool on);
    // Clamped to the scrollable range; returns the previous offset.
    uint64_t ScrollTo(int64_t offset);
    void EnsureVisible(int64_t index);
    // Gives the slider the list's range and position; returns the scroll offset.
    uint64_t SyncScrollBar(CSlider* slider);

    // The first index of the line that holds the pixel `offset` from the top of the first line.
    size_t GetLineAt(uint64_t offset) const;
    // The sum of the heights of the lines that start below `index`.
    uint64_t GetLineTop(size_t index) const;
    // The height of the line starting at `index`, from its first entry, with the space below it.
    uint64_t GetLineHeight(size_t index) const;
    // The width of one column, at least one pixel.
    int64_t GetColumnWidth() const;
    // The entry under a host point; the count when none.
    size_t EntryAt(const wxPoint& point) const;

protected:
    CSelect(const CSelect& other);

private:
    int64_t VisibleHeight() const { return GetRect().height; }

    std::vector<std::unique_ptr<CEntry>> m_entries;
    uint64_t m_columns = 1;
    uint64_t m_scroll = 0;
    int64_t m_selection = 0;
    int64_t m_active = -1;
    int64_t m_space = 0;
    // The hover and pressed elements inside the entries' windows; not owned.
    CWindow* m_hover = nullptr;
    CWindow* m_pressed = nullptr;
    CVisual* m_normal = nullptr;  // not owned: the skin's
    CVisual* m_activeVisual = nullptr;
};
