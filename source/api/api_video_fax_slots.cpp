// The engine table's fax and video entries.
#include "api/api_slots.h"
#include "api/engine_core.h"
#include "sip/sip_call_manager.h"

namespace api {

long SetFaxEnabled(int enable)
{
    Engine().faxEnabled = enable != 0;
    if (EngineStarted())
        Engine().sip->SetFaxEnabled(enable != 0);
    return 0;
}

long SetFaxOverlay(EngineHandle /*account*/, const void* /*data*/)
{
    return -2;  // not built yet
}

long CallAcceptFax(EngineHandle /*call*/, const char* /*fileName*/, int /*mode*/)
{
    return -2;  // not built yet
}

long CallRejectFax(EngineHandle /*call*/)
{
    return -2;  // not built yet
}

long CallCreateFax(EngineHandle /*account*/, const char* /*target*/, EngineHandle /*document*/, EngineHandle* /*call*/)
{
    return -2;  // not built yet
}

long ConvertFaxDocument(const char* /*fileName*/, EngineHandle* /*document*/, int /*mode*/, float /*scale1*/, float /*scale2*/)
{
    return -2;  // not built yet
}

long CancelFaxConversion(EngineHandle /*document*/)
{
    return -2;  // not built yet
}

long SendVideoFrame(void* /*videoStream*/, const void* /*data*/, int /*size*/)
{
    return -2;
}

long SetVideoBitRate(int bitsPerSecond)
{
    Engine().videoBitRate = bitsPerSecond;
    if (EngineStarted())
        Engine().sip->SetVideoBitRate(bitsPerSecond);
    return 0;
}

long AddCifResolution(int width, int height, float frameRate)
{
    Engine().pictureSizes.emplace_back(width, height, frameRate);
    if (EngineStarted())
        Engine().sip->AddCifResolution(width, height, frameRate);
    return 0;
}

long ClearCifResolutions(void)
{
    Engine().pictureSizes.clear();
    if (EngineStarted())
        Engine().sip->ClearCifResolutions();
    return 0;
}

long SetVideoFrameCallback(CallManagerVideoFrameFn fn)
{
    Engine().videoFrameCallback = fn;
    if (EngineStarted())
        Engine().sip->SetVideoFrameCallback(fn);
    return 0;
}

}  // namespace api
