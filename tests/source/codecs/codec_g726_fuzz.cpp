// Fuzzes the CodecG726 decoder and its concealment with packet streams.
#include "codecs/codec_g726.h"
#include "source/codecs/codec_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A fresh decoder per input, so each input replays alone.
    CodecG726 codec;
    codec_fuzz::Run(codec, data, size);
    return 0;
}
