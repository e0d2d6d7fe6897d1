# Cross-building for 32-bit Windows (i686) with MinGW-w64: make windows (docs/windows.md).
set(TARNWICK_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
# Reals in SSE2 registers, as on 64-bit builds: the x87 unit keeps 80-bit intermediates, so the
# same number text could read back as a different double on 32-bit Windows than everywhere else.
string(APPEND CMAKE_C_FLAGS_INIT " -msse2 -mfpmath=sse")
string(APPEND CMAKE_CXX_FLAGS_INIT " -msse2 -mfpmath=sse")
