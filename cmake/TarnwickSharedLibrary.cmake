# libtarnwick.so: the C interface (include/tarnwick/tarnwick.h) as a shared library, for
# programs in any language. The engine's host is linked in; the engine itself is the plug-in,
# which the library finds in its own install (src/embedding/plugin_search.h). Only tw_* leave the
# library (hidden visibility, a version script and no symbols from the static archive), and
# its SONAME carries the major version.
add_library(tarnwick_shared SHARED ${PROJECT_SOURCE_DIR}/src/embedding/c_api.cpp)
add_library(Tarnwick::tarnwick ALIAS tarnwick_shared)
target_include_directories(tarnwick_shared PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<BUILD_INTERFACE:${TARNWICK_GENERATED_INCLUDE}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(tarnwick_shared PRIVATE $<BUILD_INTERFACE:tarnwick_engine>)
set_target_properties(tarnwick_shared PROPERTIES
  OUTPUT_NAME tarnwick
  EXPORT_NAME tarnwick
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/libtarnwick.map)
target_compile_definitions(tarnwick_shared PRIVATE TARNWICK_BUILDING_LIBRARY=1)
if(WIN32)
  # tarnwick.dll with its import library libtarnwick.dll.a; TW_API marks the exports.
  set_target_properties(tarnwick_shared PROPERTIES PREFIX "")
  target_link_options(tarnwick_shared PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
else()
  target_link_options(tarnwick_shared PRIVATE
    -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/libtarnwick.map -Wl,--exclude-libs,ALL)
  # Every symbol resolved at link time, except in the fuzz build: clang leaves the sanitizer
  # runtime out of shared libraries (the program that loads them brings it).
  if(NOT TARNWICK_FUZZ)
    target_link_options(tarnwick_shared PRIVATE -Wl,--no-undefined)
  endif()
endif()
# Hosts open the plug-in when they are made; the build keeps it beside the library.
add_dependencies(tarnwick_shared tarnwick_plugin)
