// A null-safe reference to a skinned list and the slider that scrolls it.
#pragma once

#include <wx/string.h>

#include <cstdint>

#include "skin/element_ref.h"
#include "skin/select.h"
#include "skin/slider_ref.h"

class CEntry;
class wxKeyEvent;
class wxWindow;

// GUI thread; as long as the tree it points into. Without a list every
// operation does nothing or returns 0, -1, null or an empty text, and entries
// handed over are deleted.
class CSelectRef {
public:
    CSelectRef(CWindow* root, const wxString& listName, const wxString& scrollBarName);

    CSelect* GetList() const { return m_list; }
    CSlider* GetScrollBar() const { return m_scrollBar.GetSlider(); }

    bool OnKey(wxKeyEvent& event, wxWindow* host);
    uint64_t GetColumns() const;
    size_t GetCount() const;
    uint64_t GetTotalHeight() const;
    // Each returns the index the entry got.
    int64_t Insert(size_t index, CEntry* entry);
    int64_t Append(CEntry* entry);
    // Removes and deletes the entry showing `data`; nothing when there is none.
    void Delete(const void* data);
    void DeleteAt(size_t index);
    void Clear();
    // Brings the scroll bar up to date with the list, then repaints the list.
    void Refresh(wxWindow* host, bool update);
    void RefreshIfSource(wxWindow* host, const CWindow* source, bool update);
    // The list follows the scroll bar.
    void OnScroll(wxWindow* host, bool update);
    void OnScrollIfSource(wxWindow* host, const CWindow* source, bool update);
    void SetActive(int64_t index, bool on);
    // -1 becomes the first entry, an index past the end the last; the scroll bar follows; no repaint.
    void Select(int64_t index, bool activate);
    // The last entry with exactly this text; an empty text selects the first entry.
    void SelectText(const wxString& text, bool activate);
    void SelectEntry(const void* data, bool activate);
    // The active index (with `active`) or the selection; -1 when it names no entry.
    int64_t GetSelection(bool active) const;
    void* GetSelectedData(bool active) const;
    wxString GetSelectedText() const;

private:
    CSelect* m_list;
    CSliderRef m_scrollBar;
};
