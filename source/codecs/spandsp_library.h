// spandsp, loaded when the first G.726 coder is made: it brings libtiff and
// its image libraries, about a megabyte of an idle engine's memory.
#pragma once

#include <spandsp.h>

// The functions the engine calls, by their own names.
#define KQ_SPANDSP_FUNCTIONS(X)                                                                                     \
    X(g726_init)                                                                                                    \
    X(g726_free)                                                                                                    \
    X(g726_encode)                                                                                                  \
    X(g726_decode)

// Loaded once, on the first Get, and kept for the life of the process; any thread.
struct SpanDspLibrary {
#define KQ_SPANDSP_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
    KQ_SPANDSP_FUNCTIONS(KQ_SPANDSP_FUNCTION_POINTER)
#undef KQ_SPANDSP_FUNCTION_POINTER

    // Null (and logged once) when the library or a function cannot be found.
    static const SpanDspLibrary* Get();
};
