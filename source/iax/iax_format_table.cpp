// The IAX2 format table.
#include "iax/iax_format_table.h"

#include "codecs/audio_codecs.h"

namespace {

struct FormatRow {
    uint32_t format;
    int codecId;
};

// Searched from the top: both iLBC frame lengths share one bit, so a received
// iLBC format means 30 ms frames, and the first row of a codec names its bit.
constexpr FormatRow kRows[] = {
    {0x0002, CODEC_GSM},       {0x0100, CODEC_G729},  {0x0200, CODEC_SPEEX_NB},
    {0x0400, CODEC_ILBC_30},   {0x0400, CODEC_ILBC_20}, {0x0004, CODEC_PCMU},
    {0x0008, CODEC_PCMA},      {0x0010, CODEC_G726_32}, {0x0001, CODEC_G723},
};

}  // namespace

uint32_t IaxCodecToFormat(int codecId)
{
    for (const FormatRow& row : kRows)
        if (row.codecId == codecId)
            return row.format;
    return IAX_NO_FORMAT;
}

int IaxFormatToCodec(uint32_t format)
{
    for (const FormatRow& row : kRows)
        if (row.format == format)
            return row.codecId;
    return kNoCodec;
}
