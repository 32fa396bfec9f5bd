#pragma once

// A codec library, loaded at run time like the outputs' (sdloutput.h): only the
// sound service ever needs one, and only for the files of its encoding.

#include <dlfcn.h>

namespace winmm {

// A shared library opened privately (RTLD_LOCAL) and never closed: decoders
// made from it may live as long as the process.
class CodecLibrary {
public:
    explicit CodecLibrary(const char *name) : m_handle(::dlopen(name, RTLD_NOW | RTLD_LOCAL)) {}

    // Sets `function` to the library's `name`; false if there is none.
    template <typename Function>
    bool lookup(const char *name, Function &function) const
    {
        function = m_handle ? reinterpret_cast<Function>(::dlsym(m_handle, name)) : nullptr;
        return function != nullptr;
    }

private:
    void *m_handle;
};

} // namespace winmm
