# The version of the build machine's nlohmann-json package (see nlohmann_jsonConfig.cmake).
include("/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake")
