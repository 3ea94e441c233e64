// The section "video".
#include "foundation/video_options.h"

#include "foundation/property_exchange.h"

void CVideoOptions::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeString(cameraDevice, bag, "camera_device", save, "");
    ExchangeLong(captureSize, bag, "capture_size", save, 2);
    ExchangeLong(captureFps, bag, "capture_fps", save, 0);
    ExchangeLong(bitRate, bag, "bit_rate", save, 256000);
}
