// Fuzzes the CodecGsm decoder and its concealment with packet streams.
#include "codecs/codec_gsm.h"
#include "source/codecs/codec_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A fresh decoder per input, so each input replays alone.
    CodecGsm codec;
    codec_fuzz::Run(codec, data, size);
    return 0;
}
