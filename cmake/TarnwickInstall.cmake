# What `cmake --install` puts into a prefix (docs/embedding.md, "Installing"):
#
#   bin/tarnwick                                the script host program
#   LIBDIR/libtarnwick.so.MAJOR (+ links)       the C interface
#   LIBDIR/tarnwick/libtarnwick_xtra.so         the engine plug-in, in its own folder
#   include/tarnwick/*.h                        tarnwick.h, commands.h, plugin_kit.h, version.h
#   LIBDIR/pkgconfig/tarnwick.pc                pkg-config
#   LIBDIR/cmake/Tarnwick/                      find_package(Tarnwick), Tarnwick::tarnwick
#   lib/python3/dist-packages/tarnwick/         the Python module (see below)
#   share/man/man1/tarnwick.1, share/doc/tarnwick/
#
# The program and the library find the plug-in from where they are installed, so moving the
# prefix (cmake --install --prefix P) needs no setting.
include(CMakePackageConfigHelpers)

install(TARGETS tarnwick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tarnwick_shared EXPORT TarnwickTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS tarnwick_plugin LIBRARY DESTINATION ${TARNWICK_INSTALL_PLUGINDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/include/tarnwick/tarnwick.h
  ${PROJECT_SOURCE_DIR}/include/tarnwick/commands.h
  ${PROJECT_SOURCE_DIR}/include/tarnwick/plugin_kit.h
  ${TARNWICK_GENERATED_INCLUDE}/tarnwick/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarnwick)

# pkg-config: the prefix is found from the .pc file's own place.
file(RELATIVE_PATH TARNWICK_PC_TO_PREFIX
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TARNWICK_PC_TO_PREFIX "${TARNWICK_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarnwick.pc.in ${PROJECT_BINARY_DIR}/tarnwick.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarnwick.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The CMake package.
set(TARNWICK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tarnwick)
install(EXPORT TarnwickTargets NAMESPACE Tarnwick:: DESTINATION ${TARNWICK_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TarnwickConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TarnwickConfig.cmake
  INSTALL_DESTINATION ${TARNWICK_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR TARNWICK_INSTALL_PLUGINDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TarnwickConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TarnwickConfig.cmake
  ${PROJECT_BINARY_DIR}/TarnwickConfigVersion.cmake DESTINATION ${TARNWICK_CMAKE_DIR})

install(FILES ${PROJECT_SOURCE_DIR}/docs/tarnwick.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}
  FILES_MATCHING PATTERN "*.md")
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(${CMAKE_CURRENT_LIST_DIR}/TarnwickPython.cmake)
