# Cross-compiling the Windows x64 module on Linux with Debian's mingw-w64
# (the posix thread model, which std::thread and std::mutex need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${LN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine loads the module and the tools without the MinGW runtime DLLs only
# when the runtime is linked in.
set(LN_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${LN_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${LN_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${LN_STATIC_RUNTIME}")

# nlohmann-json is header-only: the build machine's package serves the
# target, staged apart from the build machine's system headers.
if(EXISTS /usr/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake)
  set(nlohmann_json_DIR "${CMAKE_CURRENT_LIST_DIR}/cross" CACHE PATH "" FORCE)
endif()

# Tools (moduleinfotool) and tests run under Wine on the build machine; the
# caller's WINEPREFIX decides where Wine keeps its state.
find_program(LN_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(LN_WINE)
  # (No Mono or Gecko prompts: the tools need neither.)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ${LN_WINE})
endif()
