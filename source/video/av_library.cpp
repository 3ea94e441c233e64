// Loading libavcodec and libavutil on first use.
#include "video/av_library.h"

#include <string>

#include "core/shared_library.h"

namespace VlmMedia {

namespace {

// The major versions the headers describe: another one could lay its structures out differently.
const std::string kAvCodecName = "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR);
const std::string kAvUtilName = "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR);

bool Load(AvLibrary& library)
{
    void* util = SharedLibrary::Open(kAvUtilName.c_str(), "Video");
    void* codec = util ? SharedLibrary::Open(kAvCodecName.c_str(), "Video") : nullptr;
    if (codec == nullptr)
        return false;
    bool complete = true;
#define KQ_AV_RESOLVE_CODEC(name) complete = SharedLibrary::Find(codec, #name, library.name, "Video") && complete;
#define KQ_AV_RESOLVE_UTIL(name) complete = SharedLibrary::Find(util, #name, library.name, "Video") && complete;
    KQ_AVCODEC_FUNCTIONS(KQ_AV_RESOLVE_CODEC)
    KQ_AVUTIL_FUNCTIONS(KQ_AV_RESOLVE_UTIL)
#undef KQ_AV_RESOLVE_CODEC
#undef KQ_AV_RESOLVE_UTIL
    // The handles stay open: the functions are used until the process ends.
    return complete;
}

}  // namespace

const AvLibrary* AvLibrary::Get()
{
    return SharedLibrary::LoadOnce<AvLibrary, Load>();
}

}  // namespace VlmMedia
