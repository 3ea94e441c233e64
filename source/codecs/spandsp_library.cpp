// Loading spandsp on first use.
#include "codecs/spandsp_library.h"

#include "core/shared_library.h"

namespace {

// The ABI of the spandsp headers built against.
constexpr const char* kSpanDspName = "libspandsp.so.2";

bool Load(SpanDspLibrary& library)
{
    void* spandsp = SharedLibrary::Open(kSpanDspName, "Codecs");
    if (spandsp == nullptr)
        return false;
    bool complete = true;
#define KQ_SPANDSP_RESOLVE(name) complete = SharedLibrary::Find(spandsp, #name, library.name, "Codecs") && complete;
    KQ_SPANDSP_FUNCTIONS(KQ_SPANDSP_RESOLVE)
#undef KQ_SPANDSP_RESOLVE
    // The handle stays open: the functions are used until the process ends.
    return complete;
}

}  // namespace

const SpanDspLibrary* SpanDspLibrary::Get()
{
    return SharedLibrary::LoadOnce<SpanDspLibrary, Load>();
}
