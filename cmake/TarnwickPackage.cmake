# `make package`: a Debian package of the install under /usr (docs/embedding.md, "The Debian
# package"). dpkg-shlibdeps declares the shared libraries the program and libtarnwick need;
# python3 is recommended for the Python module, which is the only part that uses it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarnwick")
set(CPACK_PACKAGE_CONTACT "Tarnwick developers <tarnwick@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "embedded engine for dBASE III tables, memo files and indexes")
set(CPACK_PACKAGE_DESCRIPTION
  "Tarnwick reads and writes dBASE III tables (.DBF), memo files (.DBT) and B-tree indexes\n(.NDX). The package holds the tarnwick script host, the C library libtarnwick with its\nheaders, pkg-config and CMake files, the engine plug-in and the Python module.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Installed under DESTDIR with the prefix /usr, so that the install sees the prefix the package
# will have (the Python module's folder depends on it).
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS python3)
include(CPack)
