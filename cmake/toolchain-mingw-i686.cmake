# 32-bit Windows: the product. Built and checked on every run, not executed here.
set(VELTRAX_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
