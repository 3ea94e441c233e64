// The engine table's fax and video entries.
#include "api/api_slots.h"
#include "api/engine_core.h"
#include "core/log.h"
#include "fax/fax_page_queue.h"
#include "fax/image.h"
#include "fax/image_manager.h"
#include "fax/watermark.h"
#include "sip/sip_call_manager.h"
#include "video/video_stream_registry.h"

namespace api {

// Settings and operations are handled differently here. The fax switch, bit rate, picture sizes
// and frame callback are stored in Engine() in any state and also handed to the SIP manager while
// it runs, so they can be set before the start. Fax operations need a started engine. A document
// passes from ConvertFaxDocument, which gives out a handle, to CallCreateFax, which takes the
// finished pages from the image manager and moves them into the new call.
long SetFaxEnabled(int enable)
{
    Engine().faxEnabled = enable != 0;
    if (EngineStarted())
        Engine().sip->SetFaxEnabled(enable != 0);
    return 0;
}

long SetFaxOverlay(EngineHandle account, const void* data)
{
    if (!data)
        return -1;
    // Tested before EngineStarted(), so the overlays can be installed while the engine is still
    // stopped.
    if (account == CM_NO_HANDLE) {
        // A record of two length-prefixed TIFF images; each is copied, so the
        // caller's buffers need not outlive the call.
        const void* const* images = static_cast<const void* const*>(data);
        // Index 0 is the background and index 1 the footer, the field order of FaxOverlayImages.
        Watermark::SetWatermark(images[0]);
        Watermark::SetFooter(images[1]);
        // -1 names no account: the overlays are installed, the answer is the
        // one for an unknown account, started or not.
        return -2;
    }
    if (!EngineStarted())
        return -2;
    // For a real account the same pointer is read as text, so passing the image pair here would be
    // misread as characters.
    return Engine().sip->SetUserFaxIdentifier(account, static_cast<const char*>(data));
}

long CallAcceptFax(EngineHandle call, const char* fileName, int mode)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->CallAcceptFax(call, fileName, mode);
}

long CallRejectFax(EngineHandle call)
{
    if (!EngineStarted())
        return -2;
    return Engine().sip->CallRejectFax(call);
}

long CallCreateFax(EngineHandle account, const char* target, EngineHandle document, EngineHandle* call)
{
    if (!EngineStarted())
        return -2;
    // Checked before the conversion is taken, so a call with a missing argument leaves the
    // document available for another attempt.
    if (!target || !call)
        return -1;
    // The conversion leaves the manager whatever happens next.
    std::unique_ptr<Image> image = Engine().imageManager->TakeConversion(document);
    // An image still being converted fails here too. It has already left the manager and is
    // destroyed on return, so the same handle cannot be tried again later: wait for the conversion
    // to finish before calling.
    if (!image || !image->Finished() || !image->Pages()) {
        KQ_INFO("CallCreateFax: document " << document << " has no converted pages");
        return -2;
    }
    // The pages move out of the image into the queue, and the queue is then owned by the call that
    // CallCreate sets up.
    auto pages = std::make_unique<FaxPageQueue>(image->TakePages());
    uint64_t handle = 0;
    const long result = Engine().sip->CallCreate(account, target, &handle, true, std::move(pages));
    if (result == 0)
        *call = handle;
    return result;
}

long ConvertFaxDocument(const char* fileName, EngineHandle* document, int mode, float scale1, float scale2)
{
    if (!EngineStarted() || !fileName || !document)
        return -2;
    uint64_t id = 0;
    long result = Engine().imageManager->ConvertDocument(fileName, &id, mode, scale1, scale2);
    if (result == 0)
        *document = id;
    return result;
}

long CancelFaxConversion(EngineHandle document)
{
    if (!EngineStarted())
        return -2;
    return Engine().imageManager->CancelConversion(document);
}

long SendVideoFrame(void* videoStream, const void* data, int size)
{
    // The pointer came from the GUI: only a stream that still exists is used.
    if (videoStream != nullptr && (data == nullptr || size <= 0))
        return -1;
    // The registry checks the pointer before use. Only a null stream can get here with a size of 0
    // or less, and the clamp keeps a negative size from turning into a huge size_t.
    return VlmMedia::VideoStreamRegistry::SendFrame(videoStream, data, static_cast<size_t>(size > 0 ? size : 0));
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
    // Nothing is checked or merged: sizes are appended in call order, and the same size added
    // twice is stored twice.
    Engine().pictureSizes.emplace_back(width, height, frameRate);
    if (EngineStarted())
        Engine().sip->AddCifResolution(width, height, frameRate);
    return 0;
}

long ClearCifResolutions(void)
{
    // Both the stored list and the running manager's are emptied, otherwise the old sizes would
    // return at the next start or stay in use until then.
    Engine().pictureSizes.clear();
    if (EngineStarted())
        Engine().sip->ClearCifResolutions();
    return 0;
}

long SetVideoFrameCallback(CallManagerVideoFrameFn fn)
{
    // Stored as given, null included, so passing null takes the place of an earlier callback.
    Engine().videoFrameCallback = fn;
    if (EngineStarted())
        Engine().sip->SetVideoFrameCallback(fn);
    return 0;
}

}  // namespace api
