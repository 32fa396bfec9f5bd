#pragma once

// Where each build finds the system functions that the program declares: on
// Windows in the system's own libraries (win32/syslib.cpp), elsewhere among
// the stand-ins (linux/syslib.cpp). What the program does when one is
// missing is the forms runtime's (forms/systemfunction.h).

namespace syslib {

using Proc = void (*)();

enum class Lookup { Found, NoLibrary, NoEntryPoint };

struct Found {
    Proc proc = nullptr;
    Lookup lookup = Lookup::NoLibrary;
};

// The entry point `function` of `library`. Library names compare as the
// system does: without regard to case, with or without ".dll"; entry point
// names are case-sensitive.
Found find(const char *library, const char *function);

// Starts what the system functions need running before their first call,
// such as the stand-ins' sound service; called once the window is first
// shown, so that neither waits for the other.
void startServices();

} // namespace syslib
