// A list of settings objects stored as repeated child elements of one name.
#pragma once

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "foundation/persistent.h"

// Owns its items. Each list class derives from it and writes its Exchange as
// one ExchangeItems call. Same thread as the objects it holds.
template <typename T>
class TPropertyArray : public CPersistent {
public:
    // No practical limit; only a few lists bound their length.
    static constexpr size_t kUnbounded = INT_MAX;

    TPropertyArray() = default;
    TPropertyArray(const TPropertyArray&) = delete;
    TPropertyArray& operator=(const TPropertyArray&) = delete;
    ~TPropertyArray() override { Clear(); }

    size_t GetCount() const { return m_items.size(); }
    T* Item(size_t index) const { return index < m_items.size() ? m_items[index] : nullptr; }
    void Add(T* item) { m_items.push_back(item); }
    // Puts `item` before the item at `index` (at the end beyond the list).
    void Insert(size_t index, T* item)
    {
        m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(std::min(index, m_items.size())), item);
    }
    // Takes the item out of the list without deleting it.
    T* RemoveAt(size_t index)
    {
        if (index >= m_items.size())
            return nullptr;
        T* item = m_items[index];
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
        return item;
    }
    // Unstable: items that compare equal may change places.
    template <typename Less>
    void SortItems(Less less)
    {
        std::sort(m_items.begin(), m_items.end(), less);
    }
    void Clear()
    {
        for (T* item : m_items)
            delete item;
        m_items.clear();
    }

    // Saving appends one element per item (at most `maximum`); loading appends
    // one item per element named exactly `elementName` while fewer than
    // `maximum` are held. The list is not emptied first. A bag over no element does nothing.
    void ExchangeItems(CPropertyBag& bag, const wxString& elementName, bool save, size_t maximum = kUnbounded)
    {
        wxXmlNode* element = bag.GetElement();
        if (!element)
            return;
        if (save) {
            // Each element goes after the one before: appending would walk
            // every sibling again, quadratic in a list of thousands.
            wxXmlNode* last = element->GetChildren();
            while (last && last->GetNext())
                last = last->GetNext();
            size_t written = 0;
            for (T* item : m_items) {
                if (written++ >= maximum)
                    break;
                auto* node = new wxXmlNode(wxXML_ELEMENT_NODE, elementName);
                if (last)
                    element->InsertChildAfter(node, last);
                else
                    element->AddChild(node);
                last = node;
                CPropertyNode child(node);
                item->Exchange(child, true);
            }
            return;
        }
        for (wxXmlNode* node = element->GetChildren(); node && m_items.size() < maximum; node = node->GetNext()) {
            if (node->GetType() != wxXML_ELEMENT_NODE || node->GetName() != elementName)
                continue;
            auto item = std::make_unique<T>();
            CPropertyNode child(node);
            item->Exchange(child, false);
            m_items.push_back(item.release());
        }
    }

private:
    std::vector<T*> m_items;
};
