# Cross-compiling for Windows with mingw-w64's -posix compilers (the win32 thread
# model lacks std::mutex, which GoogleTest needs). Included by the two per-architecture
# toolchain files, which set VELTRAX_MINGW_ARCH first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${VELTRAX_MINGW_ARCH})

set(_triple ${VELTRAX_MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER   ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER  ${_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs that need no MinGW DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine, each with the loader of its own width named explicitly:
# once the 32-bit Wine is installed the plain `wine` wrapper picks the 32-bit loader,
# which cannot start (or only emulates) 64-bit programs.
if(VELTRAX_MINGW_ARCH STREQUAL "x86_64")
  find_program(VELTRAX_WINE_LOADER NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine
               NO_DEFAULT_PATH)
else()
  find_program(VELTRAX_WINE_LOADER NAMES wine PATHS /usr/lib/wine /usr/lib/i386-linux-gnu/wine
               NO_DEFAULT_PATH)
endif()
if(NOT VELTRAX_WINE_LOADER)
  set(VELTRAX_WINE_LOADER wine)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELTRAX_WINE_LOADER})
