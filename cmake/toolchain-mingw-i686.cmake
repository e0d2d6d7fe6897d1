# Cross-building for 32-bit Windows (i686) with MinGW-w64: make windows (docs/windows.md).
set(TARNWICK_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
