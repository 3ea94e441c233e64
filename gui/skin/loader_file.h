// A skin read from a folder of loose files.
#pragma once

#include "skin/skin.h"

// GUI thread. The program itself always loads packs; this reads a skin while it is being made.
class CLoaderFile : public CSkin {
public:
    // Lists the folder's entries (not recursively; names beginning with "."
    // left out) and loads the description `name`; false when it does not open or parse.
    bool Load(const wxString& folder, const wxString& name);
    // folder + "/" + the stored name; null when there is no such file.
    std::unique_ptr<wxInputStream> OpenFile(const wxString& name) override;

private:
    wxString m_folder;
};
