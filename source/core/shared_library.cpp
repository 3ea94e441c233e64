// Loading a library when first needed.
#include "core/shared_library.h"

#include <dlfcn.h>

#include "core/log.h"

namespace SharedLibrary {

// Wraps dlopen and dlsym so that a failure is logged under the caller's label and returned as
// null.
void* Open(const char* file, const char* what)
{
    void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // Stored because dlerror clears the error once read.
        const char* error = ::dlerror();
        KQ_ERR(what << ": cannot load " << file << ": " << (error ? error : ""));
    }
    return library;
}

void* Find(void* library, const char* name, const char* what)
{
    // A null library skips the lookup, so a failed Open can be passed straight in.
    void* address = library ? ::dlsym(library, name) : nullptr;
    if (address == nullptr)
        KQ_ERR(what << ": " << name << " is missing from its library");
    return address;
}

}  // namespace SharedLibrary
