# Windows, cross-built with MinGW-w64 (make windows; docs/windows.md):
#
#   tarnwick_xtra.dll           the engine plug-in: the five entry points, undecorated, and
#                               nothing else (plugin_exports.def); __stdcall on 32-bit
#   tarnwick.exe                the script host; loads tarnwick_xtra.dll from its own folder
#   tarnwick.dll                the C interface, with its import library libtarnwick.dll.a
#   unit_tests.exe, c_api_test.exe,
#   c_threads_test.exe          the tests that run under wine (tests/windows)
set_target_properties(tarnwick_plugin PROPERTIES PREFIX "")
target_sources(tarnwick_plugin PRIVATE
  ${PROJECT_SOURCE_DIR}/src/host/plugin_dll_main.cpp
  ${PROJECT_SOURCE_DIR}/src/host/plugin_exports.def)
set_property(TARGET tarnwick_plugin APPEND PROPERTY LINK_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/host/plugin_exports.def)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The .def file names the __stdcall entry points without their @n decoration.
  target_link_options(tarnwick_plugin PRIVATE -Wl,--enable-stdcall-fixup)
endif()

# The program's standard streams in binary mode (its output is the same bytes as on Linux).
target_sources(tarnwick PRIVATE ${PROJECT_SOURCE_DIR}/tools/tarnwick/windows/standard_streams.cpp)

if(NOT TARNWICK_TESTS)
  return()
endif()

# GoogleTest built from its sources with this compiler (Debian's googletest package keeps them
# in /usr/src/googletest).
set(TARNWICK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows tests")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TARNWICK_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL)

# The unit tests that need nothing of POSIX: a test file that includes a POSIX-only header
# (processes, descriptors, file modes, dlopen), or runs the Linux program through
# program_runner.h, stays a Linux test.
file(GLOB_RECURSE UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*_test.cpp)
set(WINDOWS_UNIT_TEST_SOURCES)
foreach(source ${UNIT_TEST_SOURCES})
  file(STRINGS ${source} posix REGEX "#include (<(unistd|dlfcn|fcntl|sys/stat|sys/wait|sys/resource)\\.h>|\"(tools/)?program_runner\\.h\")")
  if(NOT posix)
    list(APPEND WINDOWS_UNIT_TEST_SOURCES ${source})
  endif()
endforeach()
add_executable(unit_tests ${WINDOWS_UNIT_TEST_SOURCES} ${PROJECT_SOURCE_DIR}/tests/test_support.cpp
  ${PROJECT_SOURCE_DIR}/bench/workload.cpp ${TOOL_UNIT_SOURCES})
target_include_directories(unit_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/bench
  ${PROJECT_SOURCE_DIR}/tools/tarnwick)
target_link_libraries(unit_tests PRIVATE tarnwick_engine GTest::gtest GTest::gtest_main)

# The C interface tests, linked against tarnwick.dll through its import library.
file(GLOB C_TEST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/c/*.c)
foreach(source ${C_TEST_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE tarnwick_shared)
  add_dependencies(${name} tarnwick_plugin)
endforeach()
