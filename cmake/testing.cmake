# GoogleTest for every build: the installed package natively, its sources in the
# cross builds (the Windows test programs run under Wine through CTest).
set(VELTRAX_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest's sources, built into the cross builds (Debian's googletest package)")
if(CMAKE_CROSSCOMPILING)
  if(NOT EXISTS ${VELTRAX_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's sources are not in ${VELTRAX_GOOGLETEST_SOURCE_DIR}: install "
                        "googletest, set VELTRAX_GOOGLETEST_SOURCE_DIR, or configure with -DBUILD_TESTING=OFF")
  endif()
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VELTRAX_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The corpus of coded-format vectors that the core, the tool and the window check
# themselves against.
set(VELTRAX_VECTORS ${PROJECT_SOURCE_DIR}/testdata/vectors/vectors.json)

# Registers a GoogleTest program with CTest. Under Wine the tests of one program run
# in one process (discovery would start Wine once per test).
function(veltrax_add_gtest target)
  add_test(NAME ${target} COMMAND ${target})
  if(CMAKE_CROSSCOMPILING)
    set_tests_properties(${target} PROPERTIES ENVIRONMENT
      "WINEDEBUG=-all;WINEPREFIX=${CMAKE_SOURCE_DIR}/build/wineprefix;LC_ALL=ru_RU.UTF-8")
  endif()
  # A hung test fails the run instead of holding it until CI's own limit.
  set_tests_properties(${target} PROPERTIES TIMEOUT 600)
endfunction()
