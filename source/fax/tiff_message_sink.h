// Opens TIFF handles whose libtiff warnings and errors go to the engine log.
#pragma once

#include <tiffio.h>

#include <atomic>

// One per handle (libtiff calls back on the thread that uses the handle); the
// error count may be read from elsewhere.
class TiffMessageSink {
public:
    // `owner` starts every line ("TiffProcessor"); it must outlive the sink.
    explicit TiffMessageSink(const char* owner) : m_owner(owner) {}

    // The longest message kept; libtiff's are short, a file name may not be.
    static constexpr int kMessageMax = 1023;

    TIFF* Open(const char* path, const char* mode);
    TIFF* ClientOpen(const char* name, const char* mode, thandle_t handle, TIFFReadWriteProc read,
                     TIFFReadWriteProc write, TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size);

    // How many errors libtiff reported through this sink.
    int Errors() const { return m_errors.load(); }

    // Log "<owner>: TiffWarning( <module> ): <message>" (or TiffError) at Debug.
    static int TiffWarningHandler(TIFF* tif, void* user, const char* module, const char* format, va_list args);
    static int TiffErrorHandler(TIFF* tif, void* user, const char* module, const char* format, va_list args);

private:
    TIFFOpenOptions* Options();

    const char* m_owner;
    std::atomic<int> m_errors{0};
};
