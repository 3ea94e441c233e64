// Audio-device rows and their fill from the engine.
#include "app/entry_device.h"

#include <portaudio.h>

#include <algorithm>

#include "bindings/engine_table.h"
#include "foundation/utf8.h"

namespace {

// Device indexes cross the engine table as one unsigned byte.
constexpr int kMaximumDevices = 255;

}  // namespace

CEntryDevice::CEntryDevice(const wxString& device, const wxString& normalName, const wxString& activeName)
    : CEntrySkin(normalName, activeName), m_device(device)
{
}

void CEntryDevice::Draw(wxDC& dc, const wxRect& rect, const wxRect& clip)
{
    SetText("Device.Name", m_device);
    CEntrySkin::Draw(dc, rect, clip);
}

void FillDeviceList(CDeviceList& list, int direction, const wxString& normalName, const wxString& activeName)
{
    const CallManagerApi& api = EngineApi();
    if (!api.GetAudioDeviceCount || !api.GetAudioDeviceInfo || !api.GetAudioDeviceDirection)
        return;
    const int count = std::min(api.GetAudioDeviceCount(), kMaximumDevices);
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = api.GetAudioDeviceInfo(i);
        if (!info)
            continue;
        const int found = api.GetAudioDeviceDirection(info);
        if (found == direction || found == kDeviceBoth)
            // A name that is not UTF-8 reads as empty rather than as mangled text.
            list.AddEntry(FromUtf8(info->name), normalName, activeName);
    }
}
