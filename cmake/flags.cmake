# Compiler flags that every target of ours takes, through one interface library that
# each links: warnings, and the sanitizers in the VELTRAX_SANITIZE build. Nothing is
# set for the whole directory tree, so GoogleTest's sources keep their own flags.
add_library(veltrax_flags INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(veltrax_flags INTERFACE $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra>)
endif()
# The same commit builds the same bytes: no build folder inside the programs (__FILE__,
# debug information) and, on Windows, no link time in the PE header.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(veltrax_flags INTERFACE
    $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                                -ffile-prefix-map=${PROJECT_BINARY_DIR}/=>)
endif()
if(WIN32)
  target_link_options(veltrax_flags INTERFACE -Wl,--no-insert-timestamp)
endif()
if(VELTRAX_SANITIZE)
  target_compile_options(veltrax_flags INTERFACE
    $<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=address,undefined -fno-sanitize-recover=undefined
                                -fno-omit-frame-pointer>)
  target_link_options(veltrax_flags INTERFACE -fsanitize=address,undefined)
endif()

# Links veltrax_flags into every program and library defined in dir and the folders
# below it that belong to this project (not GoogleTest's sources), so a new target
# cannot be left without them. Called once, after all targets exist.
function(veltrax_apply_flags dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_link_libraries(${target} PRIVATE veltrax_flags)
    endif()
  endforeach()
  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${folder} NORMALIZE ours)
    if(ours)
      veltrax_apply_flags(${folder})
    endif()
  endforeach()
endfunction()

# Header-only libraries come from the build machine's packages (CLI11, nlohmann/json).
# A cross compiler must not see the host's /usr/include before its own headers, or the
# host's C library headers would stand in for mingw-w64's: there the package's folder
# is searched after the compiler's own (-idirafter). Natively the target is linked as is.
function(veltrax_use_header_library target imported)
  if(CMAKE_CROSSCOMPILING)
    get_target_property(folders ${imported} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(folder IN LISTS folders)
      target_compile_options(${target} PRIVATE -idirafter ${folder})
    endforeach()
  else()
    target_link_libraries(${target} PRIVATE ${imported})
  endif()
endfunction()

# A package config of such a library, found among the build machine's packages even
# when cross-compiling (where find_package otherwise looks inside the mingw-w64 root).
macro(veltrax_find_header_library name)
  if(CMAKE_CROSSCOMPILING)
    find_package(${name} CONFIG REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  else()
    find_package(${name} CONFIG REQUIRED)
  endif()
endmacro()

# Windows targets hold their Russian texts as Windows-1251 bytes.
function(veltrax_windows_charset target)
  if(WIN32)
    target_compile_options(${target} PRIVATE -fexec-charset=cp1251)
  endif()
endfunction()
