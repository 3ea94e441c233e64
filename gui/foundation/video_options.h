// The section "video": camera, picture size, rate and bit rate, kept in the file.
#pragma once

#include "foundation/persistent.h"
#include "foundation/settings_holders.h"

// GUI thread. The engine table takes none of these, so applying does nothing.
class CVideoOptions : public CPersistent {
public:
    void Exchange(CPropertyBag& bag, bool save) override;
    void Apply(bool /*force*/) {}

    TSetting<wxString> cameraDevice;
    TSetting<long> captureSize{0};
    TSetting<long> captureFps{0};
    TSetting<long> bitRate{0};
};
