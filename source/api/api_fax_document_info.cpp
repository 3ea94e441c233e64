// The engine table's fax document reader: page count and document name of a TIFF file.
#include <algorithm>
#include <cstring>
#include <string>

#include "api/api_slots.h"
#include "fax/tiff_library.h"

namespace api {

long GetFaxDocumentInfo(const char* path, char* name, int nameSize, int* pageCount)
{
    // The smallest name buffer holds one character and the terminator.
    if (!path || !name || !pageCount || nameSize < 2)
        return -1;
    const TiffLibrary* library = TiffLibrary::Get();
    TIFF* tiff = library ? library->TIFFOpen(path, "r") : nullptr;
    if (!tiff)
        return -2;
    int pages = 0;
    std::string documentName;
    // Pages are numbered from 0, and the first number past the end fails, which leaves `pages` as
    // the count.
    while (Tiff().TIFFSetDirectory(tiff, static_cast<tdir_t>(pages))) {
        if (documentName.empty()) {
            const char* text = nullptr;
            // Copied at once, as libtiff owns the text and frees it when the directory changes.
            if (Tiff().TIFFGetField(tiff, TIFFTAG_DOCUMENTNAME, &text) && text)
                documentName = text;
        }
        ++pages;
    }
    Tiff().TIFFClose(tiff);

    *pageCount = pages;
    // A long name is cut: with nameSize 8, 11 characters become 7 plus the terminator.
    size_t length = std::min(documentName.size(), static_cast<size_t>(nameSize - 1));
    std::memcpy(name, documentName.data(), length);
    name[length] = '\0';
    return 0;
}

}  // namespace api
