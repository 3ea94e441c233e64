// Loading libtiff on first use.
#include "fax/tiff_library.h"

#include "core/shared_library.h"
#include "fax/fax_page_img.h"

namespace {

// The ABI of the libtiff 4 headers built against.
constexpr const char* kTiffName = "libtiff.so.6";

bool Load(TiffLibrary& library)
{
    void* tiff = SharedLibrary::Open(kTiffName, "Fax");
    if (tiff == nullptr)
        return false;
    bool complete = true;
#define KQ_TIFF_RESOLVE(name) complete = SharedLibrary::Find(tiff, #name, library.name, "Fax") && complete;
    KQ_TIFF_FUNCTIONS(KQ_TIFF_RESOLVE)
#undef KQ_TIFF_RESOLVE
    // The handle stays open: the functions are used until the process ends.
    return complete;
}

}  // namespace

const TiffLibrary* TiffLibrary::Get()
{
    return SharedLibrary::LoadOnce<TiffLibrary, Load>();
}

const TiffLibrary& Tiff()
{
    return *TiffLibrary::Get();
}

TIFFOpenOptions* NewTiffOpenOptions(TIFFErrorHandlerExtR error, TIFFErrorHandlerExtR warning, void* user)
{
    const TiffLibrary* library = TiffLibrary::Get();
    TIFFOpenOptions* options = library ? library->TIFFOpenOptionsAlloc() : nullptr;
    if (!options)
        return nullptr;
    library->TIFFOpenOptionsSetErrorHandlerExtR(options, error, user);
    library->TIFFOpenOptionsSetWarningHandlerExtR(options, warning, user);
    library->TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(FAX_PAGE_MAX_OCTETS));
    return options;
}
