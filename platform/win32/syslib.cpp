// Binding of declared system functions to the system's own libraries.

#include "syslib.h"

#include <windows.h>

#include <string>

namespace syslib {

Found find(const char *library, const char *function)
{
    // Only the system folder is searched: a library of the same name beside
    // the program, or in the current folder, is never the one bound.
    std::string path(MAX_PATH, '\0');
    const UINT length = GetSystemDirectoryA(path.data(), UINT(path.size()));
    path.resize(length < path.size() ? length : 0);
    path += '\\';
    path += library;
    if (std::string(library).find('.') == std::string::npos)
        path += ".dll";
    HMODULE module = length ? LoadLibraryA(path.c_str()) : nullptr;
    if (!module)
        return {nullptr, Lookup::NoLibrary};
    // The library stays loaded: the binding is for good.
    const FARPROC proc = GetProcAddress(module, function);
    if (!proc)
        return {nullptr, Lookup::NoEntryPoint};
    return {reinterpret_cast<Proc>(proc), Lookup::Found};
}

void startServices()
{
    // The system's own functions need nothing started.
}

} // namespace syslib
