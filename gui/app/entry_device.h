// A row of the audio-device lists: one sound device by name.
#pragma once

#include "app/entry_skin.h"
#include "app/skin_list.h"

// GUI thread; owned by its list.
class CEntryDevice : public CEntrySkin {
public:
    CEntryDevice(const wxString& device, const wxString& normalName, const wxString& activeName);

    const wxString& GetDevice() const { return m_device; }
    // The device name, which is what the lists are searched by.
    wxString GetText() const override { return m_device; }
    // Shows the name in "Device.Name".
    void Draw(wxDC& dc, const wxRect& rect, const wxRect& clip) override;

private:
    wxString m_device;
};

using CDeviceList = TSkinList<CEntryDevice>;

// Which devices a list shows (the engine's device directions).
inline constexpr int kDeviceCapture = 0;
inline constexpr int kDevicePlayback = 1;
inline constexpr int kDeviceBoth = 2;

// Appends one entry per engine device of `direction` (kDeviceCapture or
// kDevicePlayback) or of both directions, in the engine's order; the caller
// clears the list first. Nothing when the engine is not started. GUI thread.
void FillDeviceList(CDeviceList& list, int direction, const wxString& normalName, const wxString& activeName);
