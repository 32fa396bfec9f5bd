/*
 * Turns a library lookup into an entry point, or raises a RuntimeError: 453 naming the function
 * and the library, or 53 naming the library.
 */
#include "systemfunction.h"

#include "runtime.h"

#include <string>

namespace forms {

SystemProc bindSystemFunction(const char *library, const char *function)
{
    const syslib::Found found = syslib::find(library, function);
    switch (found.lookup) {
    case syslib::Lookup::Found:
        return found.proc;
    case syslib::Lookup::NoLibrary:
        break;
    case syslib::Lookup::NoEntryPoint:
        throw RuntimeError(Errors::EntryPointNotFound,
                           std::string("Can't find DLL entry point ") + function + " in " + library);
    }
    // Reached for NoLibrary, and for any lookup value the switch does not list.
    throw RuntimeError(Errors::FileNotFound, std::string("File not found: ") + library);
}

} // namespace forms
