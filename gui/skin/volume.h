// A level bar: a filled part and the rest, drawn by two visuals; volume and
// signal meters and progress bars. Display only.
#pragma once

#include <cstdint>

#include "skin/window.h"

// GUI thread, like the whole tree.
class CVolume : public CWindow {
public:
    // Reads `level` and `limit` (visual names) and `step` (pixels).
    CVolume(CSkin* skin, CPropertyBag* node);

    CWindow* Clone() const override;
    void Paint(wxDC& dc, const wxRect& clip) override;

    uint64_t GetLevel() const { return m_level; }
    uint64_t GetLimit() const { return m_limit; }
    // Kept below the limit (a level equal to it fills the bar); returns the previous level.
    uint64_t SetLevel(uint64_t level);
    // Returns the previous limit; the level is clamped to a changed one.
    uint64_t SetLimit(uint64_t limit);

    // Horizontal when lower than wide.
    bool IsHorizontal() const;
    // Pixels of the filled part along the bar.
    uint64_t GetFill() const;

protected:
    CVolume(const CVolume&) = default;

private:
    CVisual* m_levelVisual = nullptr;  // not owned: the skin's
    CVisual* m_limitVisual = nullptr;  // not owned: the skin's
    uint64_t m_step = 0;
    uint64_t m_level = 300;
    uint64_t m_limit = 1000;
};
