# GoogleTest for every build: the installed package natively, its sources in the
# cross builds (the Windows test programs run under Wine through CTest).
if(CMAKE_CROSSCOMPILING)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# Windows targets hold their Russian texts as Windows-1251 bytes.
function(veltrax_windows_charset target)
  if(WIN32)
    target_compile_options(${target} PRIVATE -fexec-charset=cp1251)
  endif()
endfunction()

# Registers a GoogleTest program with CTest. Under Wine the tests of one program run
# in one process (discovery would start Wine once per test).
function(veltrax_add_gtest target)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES ENVIRONMENT
      "WINEDEBUG=-all;WINEPREFIX=${CMAKE_SOURCE_DIR}/build/wineprefix;LC_ALL=ru_RU.UTF-8")
  else()
    add_test(NAME ${target} COMMAND ${target})
  endif()
  # A hung test fails the run instead of holding it until CI's own limit.
  set_tests_properties(${target} PROPERTIES TIMEOUT 600)
endfunction()
