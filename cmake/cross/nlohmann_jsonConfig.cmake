# nlohmann-json for cross builds. The library is header-only, so the build
# machine's package serves the target too; its headers and package files are
# staged in the build folder, so that the target's include folder is not the
# build machine's /usr/include (whose C library headers would shadow the
# target's own).
set(_ln_json_host "/usr/share/cmake/nlohmann_json")
set(_ln_json_stage "${CMAKE_BINARY_DIR}/cross-deps")
file(COPY "/usr/include/nlohmann" DESTINATION "${_ln_json_stage}/include")
file(COPY "${_ln_json_host}/" DESTINATION "${_ln_json_stage}/share/cmake/nlohmann_json")
include("${_ln_json_stage}/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake")
