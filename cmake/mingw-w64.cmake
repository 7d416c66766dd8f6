# Cross build for 64-bit Windows with Debian's MinGW-w64 (the "posix" thread model, which
# std::thread needs):
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DVELTRASK_WINDOWS_DEPS=<prefix of TinyXML, pugixml, GoogleTest, ...>
#
# scripts/build-windows.sh builds the dependencies into that prefix and runs this. The
# programs are linked statically (the C++ runtime and winpthreads included), one .exe file
# each with nothing to install beside it, and the tests run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELTRASK_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER ${VELTRASK_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER ${VELTRASK_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER ${VELTRASK_MINGW_TRIPLE}-windres REQUIRED)
find_program(CMAKE_AR ${VELTRASK_MINGW_TRIPLE}-gcc-ar-posix REQUIRED)
find_program(CMAKE_RANLIB ${VELTRASK_MINGW_TRIPLE}-gcc-ranlib-posix REQUIRED)
find_program(CMAKE_STRIP ${VELTRASK_MINGW_TRIPLE}-strip REQUIRED)

# The dependencies' prefix, and the target's own files, are the only places libraries,
# headers and packages are looked for; programs (the compilers, wine) come from the host.
set(VELTRASK_WINDOWS_DEPS "" CACHE PATH "Prefix of the Windows builds of the dependencies")
set(CMAKE_FIND_ROOT_PATH /usr/${VELTRASK_MINGW_TRIPLE} ${VELTRASK_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees only the prefix's .pc files, never the build machine's.
if(VELTRASK_WINDOWS_DEPS)
    set(ENV{PKG_CONFIG_LIBDIR} "${VELTRASK_WINDOWS_DEPS}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
endif()

# One self-contained file per program; wide-character entry points (wmain) for the
# command lines.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run through Wine, in a prefix of the build's own (scripts/wine-run.sh).
find_program(VELTRASK_WINE NAMES wine wine64)
if(VELTRASK_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ${CMAKE_BINARY_DIR}/wine)
endif()
