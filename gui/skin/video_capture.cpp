// Video capture entry points: no capture is available.
#include "skin/video_capture.h"

namespace {

// What both entry points answer while no capture is available.
constexpr int kNoCapture = -2;

}  // namespace

int EnumVideoCaptureDevice(int /*index*/, char** /*name*/)
{
    return kNoCapture;
}

int StartVideoCapture(int /*index*/, const wxString& /*device*/, int /*width*/, int /*height*/, int /*framesPerSecond*/,
                      IVideoFrameSink* /*sink*/)
{
    return kNoCapture;
}
