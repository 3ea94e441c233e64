// The IAX2 format table: which IAX2 format bit carries which codec of the engine's codec table.
#pragma once

#include <cstdint>

// No IAX2 format: what a codec without a row is labelled with.
constexpr uint32_t IAX_NO_FORMAT = 0x8000;

// The format bit of the first row with `codecId`; IAX_NO_FORMAT when none has it.
// Pure functions of their argument: any thread may call them.
uint32_t IaxCodecToFormat(int codecId);
// The codec id of the first row whose bit equals `format` exactly (a mask of
// several bits matches none); kNoCodec (255) when no row does.
int IaxFormatToCodec(uint32_t format);
