// Loading libavcodec and libavutil on first use.
#include "video/av_library.h"

#include <dlfcn.h>

#include <string>

#include "core/log.h"

namespace VlmMedia {

namespace {

// The major versions the headers describe: another one could lay its structures out differently.
const std::string kAvCodecName = "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR);
const std::string kAvUtilName = "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR);

template <typename Function>
bool Resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (function == nullptr)
        KQ_ERR("Video: " << name << " is missing from the video libraries");
    return function != nullptr;
}

bool Load(AvLibrary& library)
{
    void* util = ::dlopen(kAvUtilName.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* codec = util ? ::dlopen(kAvCodecName.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (codec == nullptr) {
        const char* error = ::dlerror();
        KQ_ERR("Video: cannot load " << kAvCodecName << " and " << kAvUtilName << ": " << (error ? error : ""));
        return false;
    }
    bool complete = true;
#define KQ_AV_RESOLVE_CODEC(name) complete = Resolve(codec, #name, library.name) && complete;
#define KQ_AV_RESOLVE_UTIL(name) complete = Resolve(util, #name, library.name) && complete;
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
    static AvLibrary library;
    static const bool loaded = Load(library);
    return loaded ? &library : nullptr;
}

}  // namespace VlmMedia
