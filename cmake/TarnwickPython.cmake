# The Python module (python/tarnwick): pure Python over libtarnwick through ctypes.
#
# The build stages a complete copy in BUILD/python (pyproject.toml and the package with its
# generated _build.py), from which a wheel can be made; that copy finds libtarnwick through the
# system's loader. The installed copy instead names the library by its place in the same prefix.
#
# Where it is installed is decided when installing, from the prefix then in force: Debian's
# python3 reads /usr/lib/python3/dist-packages for /usr and lib/python3.X/dist-packages under
# any other prefix (/usr/local). TARNWICK_PYTHON_DIR, relative to the prefix, overrides it.
set(TARNWICK_PYTHON_DIR "" CACHE STRING
  "Python package folder relative to the prefix (empty: what Debian's python3 reads)")
set(TARNWICK_PYTHON_VERSION_DIR lib/python3/dist-packages)
if(EXISTS /usr/bin/python3)
  execute_process(COMMAND /usr/bin/python3 -c
    "import sys; print('lib/python%d.%d/dist-packages' % sys.version_info[:2])"
    OUTPUT_VARIABLE TARNWICK_PYTHON_VERSION_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

set(TARNWICK_LIBRARY_FILE libtarnwick.so.${PROJECT_VERSION_MAJOR})
file(GLOB TARNWICK_PYTHON_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/python/tarnwick/*.py
  ${PROJECT_SOURCE_DIR}/python/tarnwick/py.typed)
# The command numbers come from the public header: the build writes them anew from it, and the
# test python.commands holds the copy in the source tree (for pip install ./python) to it.
list(FILTER TARNWICK_PYTHON_SOURCES EXCLUDE REGEX "/_commands\\.py$")
set(TARNWICK_PYTHON_STAGE ${PROJECT_BINARY_DIR}/python)
foreach(source ${TARNWICK_PYTHON_SOURCES} ${PROJECT_SOURCE_DIR}/python/pyproject.toml)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/python ${source})
  configure_file(${source} ${TARNWICK_PYTHON_STAGE}/${relative} COPYONLY)
endforeach()
set(TARNWICK_COMMANDS_HEADER ${PROJECT_SOURCE_DIR}/include/tarnwick/commands.h)
set(TARNWICK_COMMANDS_GENERATOR ${PROJECT_SOURCE_DIR}/tools/python/gen_python_commands.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${TARNWICK_COMMANDS_HEADER} ${TARNWICK_COMMANDS_GENERATOR})
execute_process(COMMAND /usr/bin/python3 ${TARNWICK_COMMANDS_GENERATOR}
    ${TARNWICK_COMMANDS_HEADER} ${TARNWICK_PYTHON_STAGE}/tarnwick/_commands.py
  RESULT_VARIABLE TARNWICK_COMMANDS_RESULT)
if(NOT TARNWICK_COMMANDS_RESULT EQUAL 0)
  message(FATAL_ERROR "the Python module's command numbers could not be generated")
endif()
# Staged: the library comes from the system's loader.
set(TARNWICK_LIBRARY_FROM_PACKAGE "None")
configure_file(${CMAKE_CURRENT_LIST_DIR}/python_build.py.in
  ${TARNWICK_PYTHON_STAGE}/tarnwick/_build.py @ONLY)
# Installed: lib/python3*/dist-packages/tarnwick is four folders below the prefix.
set(TARNWICK_LIBRARY_FROM_PACKAGE
  "\"../../../../${CMAKE_INSTALL_LIBDIR}/${TARNWICK_LIBRARY_FILE}\"")
configure_file(${CMAKE_CURRENT_LIST_DIR}/python_build.py.in
  ${PROJECT_BINARY_DIR}/python-install/_build.py @ONLY)

install(CODE "
  set(python_dir \"${TARNWICK_PYTHON_DIR}\")
  if(python_dir STREQUAL \"\")
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(python_dir lib/python3/dist-packages)
    else()
      set(python_dir \"${TARNWICK_PYTHON_VERSION_DIR}\")
    endif()
  endif()
  file(INSTALL ${TARNWICK_PYTHON_SOURCES} ${PROJECT_BINARY_DIR}/python-install/_build.py
    ${TARNWICK_PYTHON_STAGE}/tarnwick/_commands.py
    DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${python_dir}/tarnwick\")
")
