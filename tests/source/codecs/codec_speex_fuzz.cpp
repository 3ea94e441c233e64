// Fuzzes the Speex decoders of all three rates and their concealment with packet streams.
#include "codecs/codec_speex.h"
#include "source/codecs/codec_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const int kRates[3] = {8000, 16000, 32000};
    CodecSpeex codec(true, kRates[data[0] % 3], false, 0, 3, 4.0f);
    codec_fuzz::Run(codec, data + 1, size - 1);
    return 0;
}
