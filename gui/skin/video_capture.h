// Video capture for the set-up wizard. This build has no capture: both entry
// points report it, so the wizard lists no device.
#pragma once

#include <wx/string.h>

// Receives captured frames.
class IVideoFrameSink;

// 0 when a capture device exists at `index`, with its name in `*name` as an
// 8-bit text the caller frees with delete[]; any other value ends the
// enumeration. Always -2 here; `*name` is left untouched.
int EnumVideoCaptureDevice(int index, char** name);
// Starts capturing `width` × `height` at `framesPerSecond` into `sink`; 0 on
// success. Always -2 here, doing nothing.
int StartVideoCapture(int index, const wxString& device, int width, int height, int framesPerSecond,
                      IVideoFrameSink* sink);
