// Opens TIFF handles whose libtiff warnings and errors go to the engine log.
#include "fax/tiff_message_sink.h"

#include <cstdarg>
#include <cstdio>

#include "core/log.h"
#include "fax/tiff_library.h"

namespace {

void Report(const char* owner, const char* kind, const char* module, const char* format, va_list args)
{
    if (!Log::IsEnabled(Log::Debug))
        return;
    char text[TiffMessageSink::kMessageMax + 1];
    std::vsnprintf(text, sizeof text, format, args);
    KQ_DEBUG(owner << ": " << kind << "( " << (module ? module : "") << " ): " << text);
}

// libtiff maps files in read mode unless told not to; a client handle has
// nothing to map.
int NoMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void NoUnmap(thandle_t, void*, toff_t) {}

}  // namespace

int TiffMessageSink::TiffWarningHandler(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    auto* sink = static_cast<TiffMessageSink*>(user);
    Report(sink ? sink->m_owner : "TIFF", "TiffWarning", module, format, args);
    return 1;
}

int TiffMessageSink::TiffErrorHandler(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    auto* sink = static_cast<TiffMessageSink*>(user);
    if (sink)
        ++sink->m_errors;
    Report(sink ? sink->m_owner : "TIFF", "TiffError", module, format, args);
    return 1;
}

TIFFOpenOptions* TiffMessageSink::Options()
{
    // Every handle is opened here: the first one loads the library.
    return NewTiffOpenOptions(TiffErrorHandler, TiffWarningHandler, this);
}

TIFF* TiffMessageSink::Open(const char* path, const char* mode)
{
    TIFFOpenOptions* options = Options();
    if (!options)
        return nullptr;
    TIFF* tif = Tiff().TIFFOpenExt(path, mode, options);
    Tiff().TIFFOpenOptionsFree(options);
    return tif;
}

TIFF* TiffMessageSink::ClientOpen(const char* name, const char* mode, thandle_t handle, TIFFReadWriteProc read,
                                  TIFFReadWriteProc write, TIFFSeekProc seek, TIFFCloseProc close,
                                  TIFFSizeProc size)
{
    TIFFOpenOptions* options = Options();
    if (!options)
        return nullptr;
    TIFF* tif =
        Tiff().TIFFClientOpenExt(name, mode, handle, read, write, seek, close, size, NoMap, NoUnmap, options);
    Tiff().TIFFOpenOptionsFree(options);
    return tif;
}
