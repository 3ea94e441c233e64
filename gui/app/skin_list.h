// How a page or dialog owns a skinned list: typed entries added in the data's order, and the four events
// every owner wires to its list.
#pragma once

#include <utility>

#include "skin/element_ref.h"
#include "skin/select_ref.h"

class wxWindow;

// The commands every list element and every list scroll bar raise.
inline constexpr int kCommandList = 1044;
inline constexpr int kCommandListScroll = 1045;

// Wires the owner's events to the list: a click or wheel turn on the list
// (1044) resyncs the scroll bar, the scroll bar (1045) scrolls the list, key
// presses go to the list first and travel on when it does not take them, and
// a size change resyncs. Each command is checked against the element that
// raised it, so one owner can hold several lists; the command still reaches
// the owner's own handlers. The list must live as long as the owner's bindings.
// GUI thread.
void BindSkinListEvents(wxWindow* owner, CSelectRef* list);

// GUI thread; as long as the tree it points into (see CSelectRef). A fill is:
// Clear, one AddEntry per item that passes the owner's filter, in the data's
// order, then Refresh.
template <typename T>
class TSkinList : public CSelectRef {
public:
    using CSelectRef::CSelectRef;

    // Makes an entry of `args` and appends it; the list owns it from then on.
    template <typename... Args>
    int64_t AddEntry(Args&&... args)
    {
        return Append(new T(std::forward<Args>(args)...));
    }
    void BindEvents(wxWindow* owner) { BindSkinListEvents(owner, this); }
};

// The three panels a filtered list shows beside it: "found" while it has rows,
// else "not found" when there was data to filter, else "nothing yet". A
// missing panel is skipped. GUI thread.
struct ListStatePanels {
    CElementRef found;
    CElementRef notFound;
    CElementRef empty;

    void Show(bool hasRows, bool hasData)
    {
        found.Show(hasRows);
        notFound.Show(!hasRows && hasData);
        empty.Show(!hasRows && !hasData);
    }
};
