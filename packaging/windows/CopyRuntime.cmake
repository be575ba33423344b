# cmake -DDEPS=<libraries> -DAPP=<program folder> -DGCC_DLLS=<MinGW's DLL folder> -DPLUGINS=<a|b|...> -P CopyRuntime.cmake
string(REPLACE "|" ";" PLUGINS "${PLUGINS}")
file(GLOB dlls ${DEPS}/bin/*.dll)
# The test library is the tests' alone.
list(FILTER dlls EXCLUDE REGEX "/Qt6Test\\.dll$")
foreach(dll ${dlls} ${GCC_DLLS}/libstdc++-6.dll ${GCC_DLLS}/libgcc_s_seh-1.dll ${GCC_DLLS}/libssp-0.dll
        /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll)
  file(COPY ${dll} DESTINATION ${APP})
endforeach()
foreach(plugin ${PLUGINS})
  get_filename_component(dir ${plugin} DIRECTORY)
  file(COPY ${DEPS}/plugins/${plugin} DESTINATION ${APP}/${dir})
endforeach()
