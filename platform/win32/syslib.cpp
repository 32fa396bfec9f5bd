// Binding of declared system functions to the system's own libraries.

#include "syslib.h"

#include <windows.h>

#include <string>

namespace forms {

SystemProc bindSystemFunction(const char *library, const char *function)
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
        throw RuntimeError(Errors::FileNotFound, std::string("File not found: ") + library);
    // The library stays loaded: the binding is for good.
    const FARPROC proc = GetProcAddress(module, function);
    if (!proc)
        throw RuntimeError(Errors::EntryPointNotFound,
                           std::string("Can't find DLL entry point ") + function + " in " + library);
    return reinterpret_cast<SystemProc>(proc);
}

} // namespace forms
