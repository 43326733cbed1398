# Small helpers: one library per source folder, one test program per test folder.

# ln_library(NAME SOURCES file... [LINK lib...]): the static library of one
# folder, its sources listed by name (relative to the folder). Headers are
# found from src/.
function(ln_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LINK" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${A_LINK} PRIVATE ln_warnings)
endfunction()

# ln_test(NAME DIR dir [LINK lib...]): one GoogleTest executable per test
# folder, registered with CTest case by case.
function(ln_test name)
  cmake_parse_arguments(A "" "DIR" "LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${A_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${A_LINK} GTest::gtest GTest::gmock GTest::gtest_main ln_warnings)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
