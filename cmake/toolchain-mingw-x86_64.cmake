# Cross-building for 64-bit Windows (x86_64) with MinGW-w64: make windows (docs/windows.md).
set(TARNWICK_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
