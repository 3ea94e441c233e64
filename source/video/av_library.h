// libavcodec and libavutil, loaded when video first needs them: with the
// dozens of libraries they bring they would otherwise hold most of an idle
// engine's memory.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

namespace VlmMedia {

// The functions the engine calls, by their own names.
#define KQ_AVCODEC_FUNCTIONS(X)                                                                                     \
    X(avcodec_find_decoder)                                                                                         \
    X(avcodec_find_encoder)                                                                                         \
    X(avcodec_alloc_context3)                                                                                       \
    X(avcodec_open2)                                                                                                \
    X(avcodec_free_context)                                                                                         \
    X(avcodec_send_frame)                                                                                           \
    X(avcodec_receive_packet)                                                                                       \
    X(avcodec_send_packet)                                                                                          \
    X(avcodec_receive_frame)                                                                                        \
    X(av_packet_alloc)                                                                                              \
    X(av_packet_free)                                                                                               \
    X(av_packet_unref)                                                                                              \
    X(av_parser_init)                                                                                               \
    X(av_parser_parse2)                                                                                             \
    X(av_parser_close)
#define KQ_AVUTIL_FUNCTIONS(X)                                                                                      \
    X(av_log_format_line2)                                                                                          \
    X(av_log_set_callback)                                                                                          \
    X(av_frame_alloc)                                                                                               \
    X(av_frame_free)                                                                                                \
    X(av_frame_get_buffer)                                                                                          \
    X(av_frame_unref)                                                                                               \
    X(av_frame_move_ref)                                                                                            \
    X(av_frame_make_writable)

// Loaded once, on the first Get, and kept for the life of the process; any thread.
struct AvLibrary {
#define KQ_AV_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
    KQ_AVCODEC_FUNCTIONS(KQ_AV_FUNCTION_POINTER)
    KQ_AVUTIL_FUNCTIONS(KQ_AV_FUNCTION_POINTER)
#undef KQ_AV_FUNCTION_POINTER

    // Null (and logged once) when the libraries or a function cannot be found.
    static const AvLibrary* Get();
};

}  // namespace VlmMedia
