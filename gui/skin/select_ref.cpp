// References to skinned lists.
#include "skin/select_ref.h"

#include "skin/entry.h"

// Gives dialogs one object for a named list and its slider, and keeps the two in step. The
// constructor looks both up once; a null root, an unknown name or an element of another type
// leaves that half empty, which the methods test before use. Position travels two ways: Refresh
// and Select push the list's range and offset to the slider through SyncScrollBar, while OnScroll
// pulls the slider's value into the list.
CSelectRef::CSelectRef(CWindow* root, const wxString& listName, const wxString& scrollBarName)
    : m_list(root ? dynamic_cast<CSelect*>(root->FindChild(listName)) : nullptr),
      m_scrollBar(root ? dynamic_cast<CSlider*>(root->FindChild(scrollBarName)) : nullptr)
{
}

bool CSelectRef::OnKey(wxKeyEvent& event, wxWindow* host)
{
    return m_list && m_list->OnKey(event, host);
}

uint64_t CSelectRef::GetColumns() const
{
    return m_list ? m_list->GetColumns() : 0;
}

size_t CSelectRef::GetCount() const
{
    return m_list ? m_list->GetCount() : 0;
}

uint64_t CSelectRef::GetTotalHeight() const
{
    return m_list ? m_list->GetTotalHeight() : 0;
}

int64_t CSelectRef::Insert(size_t index, CEntry* entry)
{
    if (!m_list) {
        delete entry;
        return 0;
    }
    m_list->Insert(index, entry);
    return static_cast<int64_t>(index);
}

int64_t CSelectRef::Append(CEntry* entry)
{
    if (!m_list) {
        delete entry;
        return 0;
    }
    // Read before the append, because the old count is the new entry's index: with three entries
    // the new one gets 3.
    size_t index = m_list->GetCount();
    m_list->Append(entry);
    return static_cast<int64_t>(index);
}

void CSelectRef::Delete(const void* data)
{
    if (!m_list)
        return;
    size_t index = m_list->FindEntry(data);
    // FindEntry answers the count for no match. Remove hands the entry over, so it has to be
    // deleted here.
    if (index < m_list->GetCount())
        delete m_list->Remove(index);
}

void CSelectRef::DeleteAt(size_t index)
{
    if (m_list && index < m_list->GetCount())
        delete m_list->Remove(index);
}

void CSelectRef::Clear()
{
    if (m_list)
        m_list->Clear();
}

void CSelectRef::Refresh(wxWindow* host, bool update)
{
    if (!m_list)
        return;
    if (CSlider* bar = GetScrollBar()) {
        m_list->SyncScrollBar(bar);
        bar->Refresh(host, update);
    }
    m_list->Refresh(host, update);
}

void CSelectRef::RefreshIfSource(wxWindow* host, const CWindow* source, bool update)
{
    // The list is tested first, since a null source would otherwise equal a missing list.
    if (m_list && source == m_list)
        Refresh(host, update);
}

void CSelectRef::OnScroll(wxWindow* host, bool update)
{
    if (!m_list)
        return;
    m_list->ScrollTo(m_scrollBar.GetValue(0));
    m_list->Refresh(host, update);
}

void CSelectRef::OnScrollIfSource(wxWindow* host, const CWindow* source, bool update)
{
    if (source && source == GetScrollBar())
        OnScroll(host, update);
}

void CSelectRef::SetActive(int64_t index, bool on)
{
    if (m_list)
        m_list->SetActive(index, on);
}

void CSelectRef::Select(int64_t index, bool activate)
{
    if (!m_list)
        return;
    int64_t count = static_cast<int64_t>(m_list->GetCount());
    if (index == -1)
        index = 0;
    // With five entries, 9 becomes 4. In an empty list the index ends as 0, which the list ignores
    // as beyond its end.
    if (index >= count)
        index = count > 0 ? count - 1 : 0;
    m_list->Select(index, activate);
    if (CSlider* bar = GetScrollBar())
        m_list->SyncScrollBar(bar);
}

void CSelectRef::SelectText(const wxString& text, bool activate)
{
    if (!m_list)
        return;
    if (text.empty()) {
        Select(0, activate);
        return;
    }
    // The loop does not stop at a match: with the text at 1 and 4, both are selected in turn and 4
    // remains. Without a match the selection stays.
    for (size_t i = 0; i < m_list->GetCount(); ++i)
        if (m_list->GetEntry(i)->GetText() == text)
            Select(static_cast<int64_t>(i), activate);
}

void CSelectRef::SelectEntry(const void* data, bool activate)
{
    if (!m_list)
        return;
    size_t index = m_list->FindEntry(data);
    if (index < m_list->GetCount())
        Select(static_cast<int64_t>(index), activate);
}

int64_t CSelectRef::GetSelection(bool active) const
{
    if (!m_list)
        return -1;
    int64_t index = active ? m_list->GetActive() : m_list->GetSelection();
    // The list may hold an index that names no entry: after its Clear the selection is 0 with a
    // count of 0, and the active index keeps its old value.
    return index >= 0 && static_cast<uint64_t>(index) < m_list->GetCount() ? index : -1;
}

void* CSelectRef::GetSelectedData(bool active) const
{
    int64_t index = GetSelection(active);
    // A missing list also gives -1 above, so m_list is not null when it is used here.
    return index < 0 ? nullptr : m_list->GetEntry(static_cast<size_t>(index))->GetData();
}

wxString CSelectRef::GetSelectedText() const
{
    int64_t index = GetSelection(false);
    return index < 0 ? wxString() : m_list->GetEntry(static_cast<size_t>(index))->GetText();
}
