// A list entry drawn from two small dialogs of the skin: its normal look and its active look.
#pragma once

#include <wx/bitmap.h>
#include <wx/string.h>

#include <memory>

#include "skin/entry.h"

class wxDC;

// GUI thread. Owns deep copies of the two dialogs (one tree when the active
// look is missing); the list that holds the entry owns the entry. Everything
// set through it lands in the current look only: the other keeps the states
// its skin dialog gives until the next Draw sets them again.
class CEntrySkin : public CEntry {
public:
    // Copies the dialogs of the current skin. An empty or unknown active name
    // gives no active look. Without the normal dialog the entry measures as
    // empty and draws nothing, and has no active look either.
    CEntrySkin(const wxString& normalName, const wxString& activeName);
    ~CEntrySkin() override;

    // 0x40 in `set` shows the active look, else 0x40 in `clear` the normal
    // one, even when the flag word does not change.
    void SetFlags(uint64_t set, uint64_t clear) override;
    bool IsActiveLook() const override;
    bool HasActiveLook() const override;
    // In either look, so a click raised in one look is still found after the entry switched to the other.
    bool Contains(const CWindow* element) const override;

    // On the element of that name (any case) in the current look; a missing element is skipped.
    void SetText(const wxString& element, const wxString& text);
    // The state bits alone: no notification and no repaint, the entry is drawn afterwards anyway.
    void EnableElement(const wxString& element, bool enable);
    void CheckElement(const wxString& element, bool check);
    void ShowElement(const wxString& element, bool show);
    // Draws the picture file over the element, cropped and scaled to it once
    // and kept in `cache` from then on. True without a file name or element;
    // false when the picture cannot be loaded (the caller then forgets the name).
    bool SetImage(wxDC& dc, const wxString& element, wxBitmap& cache, const wxString& file);
    // Draws the skin's visual over the element, without text or state; nothing when either is missing.
    void DrawVisual(wxDC& dc, const wxString& element, const wxString& visual);

    CWindow* GetNormalWindow() const { return m_normal.get(); }
    CWindow* GetActiveWindow() const { return m_active ? m_active.get() : m_normal.get(); }

private:
    CWindow* Find(const wxString& element) const;

    std::unique_ptr<CWindow> m_normal;
    std::unique_ptr<CWindow> m_active;  // null when the entry has one look
};
