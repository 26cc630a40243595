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

# The 32-bit Windows build: the product, whose tests start it by emulation.
if(CMAKE_CROSSCOMPILING AND WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(VELTRAX_PRODUCT32 ON)
else()
  set(VELTRAX_PRODUCT32 OFF)
endif()

# The Wine prefix of the build's width (scripts/wine-env makes both): the 32-bit
# programs run in a 32-bit prefix of their own, through the 32-bit loader.
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(VELTRAX_WINE_PREFIX ${CMAKE_SOURCE_DIR}/build/wineprefix32)
  else()
    set(VELTRAX_WINE_PREFIX ${CMAKE_SOURCE_DIR}/build/wineprefix)
  endif()
endif()

# Registers a GoogleTest program with CTest, one CTest test per case, named
# "<program>.<Suite>.<Case>" (so `ctest -R <program>` still runs the whole program and
# one failing case can be re-run by its name). The cases are listed when CTest starts
# (PRE_TEST), not at build time: in the Windows builds listing them runs the program
# under Wine, through the target's emulator, which also carries Wine's settings.
# Further arguments are properties for every case (NAME VALUE ...).
function(veltrax_add_gtest target)
  # The 32-bit build runs under emulation, about 30 s a program start: listing every
  # program's cases alone would take minutes. It runs the chosen set of tests/product32.
  if(VELTRAX_PRODUCT32)
    return()
  endif()
  if(CMAKE_CROSSCOMPILING)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
      env WINEDEBUG=-all WINEPREFIX=${VELTRAX_WINE_PREFIX} LC_ALL=ru_RU.UTF-8
      ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  # A hung test fails the run instead of holding it until CI's own limit.
  gtest_discover_tests(${target} TEST_PREFIX "${target}." DISCOVERY_MODE PRE_TEST
                       DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600 ${ARGN})
endfunction()

# pytest is Debian's python3-pytest, which belongs to the system's python3; the first
# python3 on PATH may be another one (a pyenv shim), without pytest.
set(VELTRAX_PYTEST_PYTHON "" CACHE FILEPATH "A Python interpreter that has pytest")
if(NOT VELTRAX_PYTEST_PYTHON)
  foreach(candidate ${Python3_EXECUTABLE} /usr/bin/python3)
    execute_process(COMMAND ${candidate} -c "import pytest" RESULT_VARIABLE failed
                    OUTPUT_QUIET ERROR_QUIET)
    if(NOT failed)
      set(VELTRAX_PYTEST_PYTHON ${candidate} CACHE FILEPATH "A Python interpreter that has pytest" FORCE)
      break()
    endif()
  endforeach()
  if(NOT VELTRAX_PYTEST_PYTHON)
    message(FATAL_ERROR "no python3 with pytest found (install python3-pytest)")
  endif()
endif()

# Registers a pytest file with CTest, its environment given as NAME=VALUE arguments,
# optionally after TIMEOUT seconds (900 by default). In the Windows builds the program
# under test runs under Wine (VELTRAX_EMULATOR, the Wine prefix and locale), where the
# environment does not name them itself.
function(veltrax_add_pytest name file)
  cmake_parse_arguments(PARSE_ARGV 2 pytest "" "TIMEOUT" "")
  if(NOT pytest_TIMEOUT)
    set(pytest_TIMEOUT 900)
  endif()
  add_test(NAME ${name}
           COMMAND ${VELTRAX_PYTEST_PYTHON} -m pytest -q -rs -p no:cacheprovider
                   --rootdir ${CMAKE_CURRENT_SOURCE_DIR} ${file})
  set(environment ${pytest_UNPARSED_ARGUMENTS})
  if(CMAKE_CROSSCOMPILING AND NOT environment MATCHES "VELTRAX_EMULATOR=")
    list(APPEND environment VELTRAX_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR} WINEDEBUG=-all
         WINEPREFIX=${VELTRAX_WINE_PREFIX} LC_ALL=ru_RU.UTF-8)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT ${pytest_TIMEOUT})
endfunction()
