// The IAX2 format table: every row both ways, the shared iLBC bit, and what has no row.
#include <gtest/gtest.h>

#include "codecs/audio_codecs.h"
#include "iax/iax_format_table.h"

namespace {

TEST(IaxFormatTable, EveryRowBothWays)
{
    struct Row {
        const char* name;
        uint32_t format;
        int codec;
        int codecForFormat;  // what the format reads back as
    };
    const Row rows[] = {
        {"GSM full rate", 0x0002, 1, 1},
        {"G.729", 0x0100, 16, 16},
        {"Speex at 8000 Hz", 0x0200, 24, 24},
        {"iLBC 30 ms", 0x0400, 27, 27},
        {"iLBC 20 ms: the bit it shares reads back as 30 ms", 0x0400, 28, 27},
        {"G.711 mu-law", 0x0004, 0, 0},
        {"G.711 A-law", 0x0008, 6, 6},
        {"G.726 at 32 kbit/s", 0x0010, 29, 29},
        {"G.723.1", 0x0001, 2, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IaxCodecToFormat(row.codec), row.format);
        EXPECT_EQ(IaxFormatToCodec(row.format), row.codecForFormat);
    }
}

TEST(IaxFormatTable, WhatHasNoRow)
{
    struct Codec {
        const char* name;
        int codec;
    };
    for (const Codec& c : {Codec{"G.722", 7}, Codec{"telephone events", 31}, Codec{"Speex wide band", 25},
                           Codec{"H.263", 23}, Codec{"no codec", 255}, Codec{"negative", -1}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IaxCodecToFormat(c.codec), IAX_NO_FORMAT);
        EXPECT_EQ(IAX_NO_FORMAT, 0x8000u);
    }
    struct Format {
        const char* name;
        uint32_t format;
    };
    for (const Format& f : {Format{"GSM and mu-law together", 0x0006}, Format{"no format", 0x8000},
                            Format{"zero", 0}, Format{"a bit without a row", 0x0800},
                            Format{"every bit", 0xFFFFFFFF}}) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(IaxFormatToCodec(f.format), kNoCodec);
        EXPECT_EQ(kNoCodec, 255);
    }
}

}  // namespace
