# The Windows program's folder (ZARVO_APP_DIR) as the installer takes it: the program, its
# assets, the libraries of scripts/windows/deps.sh, the Qt plugins it loads and MinGW's runtime.
# Tests find the same libraries there.
set(ZARVO_WINDOWS_PLUGINS platforms/qwindows.dll styles/qwindowsvistastyle.dll tls/qschannelbackend.dll
    tls/qcertonlybackend.dll imageformats/qgif.dll imageformats/qico.dll imageformats/qjpeg.dll)
get_filename_component(ZARVO_MINGW_LIBGCC_DIR "${CMAKE_CXX_COMPILER}" DIRECTORY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll OUTPUT_VARIABLE ZARVO_LIBSTDCXX
                OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(ZARVO_GCC_DLL_DIR "${ZARVO_LIBSTDCXX}" DIRECTORY)
string(REPLACE ";" "|" ZARVO_WINDOWS_PLUGIN_WORDS "${ZARVO_WINDOWS_PLUGINS}")
add_custom_target(zarvo_windows_runtime ALL
  COMMAND ${CMAKE_COMMAND} -DDEPS=${ZARVO_WINDOWS_DEPS} -DAPP=${ZARVO_APP_DIR} -DGCC_DLLS=${ZARVO_GCC_DLL_DIR}
          -DPLUGINS=${ZARVO_WINDOWS_PLUGIN_WORDS} -P ${CMAKE_CURRENT_LIST_DIR}/CopyRuntime.cmake
  COMMENT "Gathering the Windows libraries next to ZARVO.exe" VERBATIM)
add_dependencies(zarvo_windows_runtime ZARVO)
