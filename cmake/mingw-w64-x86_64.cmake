# Cross-compiling for 64-bit Windows with Debian's mingw-w64 toolchain.
#
# The POSIX thread variant of the compiler is the one whose C++ library has
# std::thread and std::mutex. Everything it brings (libgcc, libstdc++,
# winpthreads) is linked statically, so pratlux.exe imports system DLLs only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_pratlux_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_pratlux_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_pratlux_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_pratlux_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_pratlux_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
