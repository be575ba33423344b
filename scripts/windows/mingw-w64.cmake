# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads flavour, which
# C++20's std::thread, std::mutex and coroutines need). ZARVO_WINDOWS_DEPS is the prefix that
# scripts/windows/deps.sh fills; libraries and packages are looked up there and in MinGW's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
if(NOT ZARVO_WINDOWS_DEPS AND DEFINED ENV{ZARVO_WINDOWS_DEPS})
  set(ZARVO_WINDOWS_DEPS "$ENV{ZARVO_WINDOWS_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH ${ZARVO_WINDOWS_DEPS} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config looks only at the Windows libraries.
if(ZARVO_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${ZARVO_WINDOWS_DEPS}/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
