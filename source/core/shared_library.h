// Libraries the engine loads when first needed rather than at start: each
// one brings its own dependencies, and an idle engine would hold them all.
#pragma once

namespace SharedLibrary {

// Opens `file` for the life of the process (resolved now, its symbols kept
// to itself); null, logged as `what`'s, when it cannot be loaded.
void* Open(const char* file, const char* what);

// The address of `name` in `library`; null, logged, when it is missing.
void* Find(void* library, const char* name, const char* what);

template <typename Function>
bool Find(void* library, const char* name, Function& function, const char* what)
{
    function = reinterpret_cast<Function>(Find(library, name, what));
    return function != nullptr;
}

// The table of functions `load` fills, loaded on the first call and kept for
// the life of the process (any thread); null when it could not be filled.
template <typename Table, bool (*load)(Table&)>
const Table* LoadOnce()
{
    static Table table;
    static const bool loaded = load(table);
    return loaded ? &table : nullptr;
}

}  // namespace SharedLibrary
