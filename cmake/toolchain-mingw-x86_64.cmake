# 64-bit Windows: the build whose programs the tests run under Wine.
set(VELTRAX_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
