// Sound files in the one form the GUI plays: a canonical 44-byte WAV header for 16-bit mono PCM at 8000
// samples per second, then the samples.
#pragma once

#include <wx/stream.h>
#include <wx/string.h>

#include <cstddef>
#include <memory>

#include "foundation/sound_object.h"

inline constexpr size_t kWavHeaderBytes = 44;

// GUI thread. Every byte after the header is sample data, whatever the
// header's size fields say. A file in another form gives null and one line
// in the log (level 0) naming `source` and the field that did not fit, so a
// wrong sound can be found.
std::unique_ptr<CSoundObject> LoadWavSound(wxInputStream& stream, const wxString& source = wxString());
// Null, silently, when the file does not exist or cannot be opened.
std::unique_ptr<CSoundObject> LoadWavFile(const wxString& path);
// The file `name` of the current skin pack; null, silently, when the skin has no such file.
std::unique_ptr<CSoundObject> LoadSkinWav(const wxString& name);
