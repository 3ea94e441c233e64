// libtiff, loaded when a fax document is first opened: with the image
// libraries it brings (JPEG, WebP, LERC, ZSTD, LZMA, JBIG) it would
// otherwise take about a megabyte of an idle engine's memory.
#pragma once

#include <tiffio.h>

// The functions the engine calls, by their own names.
#define KQ_TIFF_FUNCTIONS(X)                                                                                        \
    X(TIFFClientOpenExt)                                                                                            \
    X(TIFFClose)                                                                                                    \
    X(TIFFGetField)                                                                                                 \
    X(TIFFGetFieldDefaulted)                                                                                        \
    X(TIFFIsTiled)                                                                                                  \
    X(TIFFOpen)                                                                                                     \
    X(TIFFOpenExt)                                                                                                  \
    X(TIFFOpenOptionsAlloc)                                                                                         \
    X(TIFFOpenOptionsFree)                                                                                          \
    X(TIFFOpenOptionsSetErrorHandlerExtR)                                                                           \
    X(TIFFOpenOptionsSetMaxSingleMemAlloc)                                                                          \
    X(TIFFOpenOptionsSetWarningHandlerExtR)                                                                         \
    X(TIFFRGBAImageBegin)                                                                                           \
    X(TIFFRGBAImageEnd)                                                                                             \
    X(TIFFRGBAImageGet)                                                                                             \
    X(TIFFRGBAImageOK)                                                                                              \
    X(TIFFReadDirectory)                                                                                            \
    X(TIFFReadScanline)                                                                                             \
    X(TIFFScanlineSize)                                                                                             \
    X(TIFFSetDirectory)                                                                                             \
    X(TIFFSetField)                                                                                                 \
    X(TIFFWriteDirectory)                                                                                           \
    X(TIFFWriteScanline)

// Loaded once, on the first Get, and kept for the life of the process; any thread.
struct TiffLibrary {
#define KQ_TIFF_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
    KQ_TIFF_FUNCTIONS(KQ_TIFF_FUNCTION_POINTER)
#undef KQ_TIFF_FUNCTION_POINTER

    // Null (and logged once) when the library or a function cannot be found.
    static const TiffLibrary* Get();
};

// The library for code that holds an open TIFF handle (so it is loaded).
const TiffLibrary& Tiff();

// Options for opening a TIFF: libtiff's errors and warnings go to the two
// handlers with `user`, and no single buffer of libtiff's may pass what a
// whole page may take, so a header that claims a giant strip or line fails
// instead of exhausting memory. Null when the library cannot be loaded; the
// caller frees them with TIFFOpenOptionsFree.
TIFFOpenOptions* NewTiffOpenOptions(TIFFErrorHandlerExtR error, TIFFErrorHandlerExtR warning, void* user);
