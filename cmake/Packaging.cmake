# The Debian package: `cpack -G DEB` in the build folder packs everything that
# `cmake --install` installs into sorvelin_<version>_<arch>.deb, under /usr.
include(GNUInstallDirs)

# Manual pages and the changelog are installed gzipped, as Debian has them.
find_program(SORVELIN_GZIP gzip REQUIRED)
add_subdirectory(man)
add_subdirectory(completion)

set(SORVELIN_PACKAGE_MAINTAINER "Sorvelin developers <sorvelin@example.org>"
  CACHE STRING "The package's maintainer, as \"Name <address>\"")

# What Debian wants beside the README in the package's documentation folder:
# the licence as a copyright file, and a gzipped changelog.
set(sorvelin_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/sorvelin)
set(sorvelin_debian_dir ${CMAKE_CURRENT_BINARY_DIR}/debian)

# The copyright file holds LICENSE as its licence text, which a copyright file
# indents by one space, with " ." for an empty line.
# Expat is the copyright format's name for the MIT licence.
set(SORVELIN_LICENSE_NAME "Expat"
  CACHE STRING "The short name of the licence in LICENSE, for the copyright file")
# A build folder made before the licence was chosen keeps the placeholder's name.
if(SORVELIN_LICENSE_NAME STREQUAL "all-rights-reserved")
  set_property(CACHE SORVELIN_LICENSE_NAME PROPERTY VALUE "Expat")
endif()
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE SORVELIN_LICENSE_TEXT)
string(REGEX REPLACE "\n+$" "" SORVELIN_LICENSE_TEXT "${SORVELIN_LICENSE_TEXT}")
string(REPLACE "\n" "\n " SORVELIN_LICENSE_TEXT " ${SORVELIN_LICENSE_TEXT}")
# Twice, for empty lines in a row.
foreach(pass 1 2)
  string(REPLACE "\n \n" "\n .\n" SORVELIN_LICENSE_TEXT "${SORVELIN_LICENSE_TEXT}")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
# A converter built with the static runtime carries copies of these
# libraries; their own copyright files go beside the package's, and the
# copyright file names them with their licences.
set(SORVELIN_EMBEDDED_COMMENT "")
if(SORVELIN_STATIC_RUNTIME)
  set(SORVELIN_EMBEDDED_COMMENT [=[

 .
 This build's /usr/bin/sorvelin-convert also holds copies of these libraries
 (SORVELIN_STATIC_RUNTIME): the GNU C++ library and libgcc (GPL-3+ with the
 GCC Runtime Library Exception), libarchive (BSD-2-clause), Nettle (LGPL-3+
 or GPL-2+), libacl (LGPL-2.1+), liblzma (public domain), Zstandard
 (BSD-3-clause or GPL-2), LZ4 (BSD-2-clause), libbzip2 (BSD-style), zlib
 (Zlib) and uchardet (MPL-1.1, GPL-2+ or LGPL-2.1+). Their Debian copyright
 files, with every notice and licence text, are in embedded/ beside this
 file, each under its Debian package's name.]=])
  foreach(package libstdc++6 libgcc-s1 libarchive13 libnettle8 libacl1 liblzma5 libzstd1 liblz4-1
                  libbz2-1.0 zlib1g libuchardet0)
    set(embedded /usr/share/doc/${package}/copyright)
    if(NOT EXISTS ${embedded})
      message(FATAL_ERROR "${embedded} is missing: the package could not tell the licence of the copy "
        "of ${package} in sorvelin-convert (install ${package}, or configure with -DSORVELIN_STATIC_RUNTIME=OFF)")
    endif()
    install(FILES ${embedded} DESTINATION ${sorvelin_doc_dir}/embedded RENAME ${package})
  endforeach()
endif()
configure_file(cmake/debian/copyright.in ${sorvelin_debian_dir}/copyright @ONLY)

configure_file(cmake/debian/changelog.in ${sorvelin_debian_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${sorvelin_debian_dir}/changelog.gz
  COMMAND ${SORVELIN_GZIP} -9 -n -f -k ${sorvelin_debian_dir}/changelog
  DEPENDS ${sorvelin_debian_dir}/changelog
  VERBATIM)
add_custom_target(sorvelin_changelog ALL DEPENDS ${sorvelin_debian_dir}/changelog.gz)

install(FILES README.md ${sorvelin_debian_dir}/copyright ${sorvelin_debian_dir}/changelog.gz
  DESTINATION ${sorvelin_doc_dir})

# Stripped as Debian strips: install/strip and CPack's stripping leave the
# compiler's .comment and .note sections, and do not reach the Python module,
# which is installed by a script of its own. Runs after every other install
# rule, the Python module's included.
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
      file(GLOB programs \"\${root}/${CMAKE_INSTALL_BINDIR}/sorvelin*\")
      file(GLOB_RECURSE modules \"\${root}/lib/_sorvelin*.so\")
      foreach(binary IN LISTS programs modules)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment
          --remove-section=.note \"\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()
  ")
endif()

if(SORVELIN_STATIC_RUNTIME)
  message(STATUS "SORVELIN_STATIC_RUNTIME is on: the package's sorvelin-convert carries copies of "
    "libarchive and the libraries it needs, which Debian does not accept; "
    "configure with -DSORVELIN_STATIC_RUNTIME=OFF to make the Debian package")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SORVELIN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert Japanese HTML pages into plain text")
set(CPACK_PACKAGE_DESCRIPTION [=[
Sorvelin turns HTML pages written in code page 932 (Shift-JIS), and with
sorvelin-convert in the other Japanese encodings and UTF-8 too, into clean
plain text: the markup goes, line breaks, rules, lists and tables are laid
out as text, entities are decoded and long lines wrapped.

The package holds the desktop program sorvelin, which works in Japanese
windows, and the command-line converter sorvelin-convert for scripts and
batch work, with their manual pages and bash completion.]=])
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds the libraries the programs link; what they only load at
# run time is listed by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(sorvelin_depends)
if(TARGET sorvelin)
  # The windows draw their Japanese text in IPA Gothic, and Qt's own dialogs
  # speak Japanese through Qt's translations.
  list(APPEND sorvelin_depends fonts-ipafont-gothic qt6-translations-l10n)
endif()
if(TARGET sorvelin_python)
  # The module is built for one minor version of Debian's Python.
  set(python_version ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})
  math(EXPR python_next_minor "${Python3_VERSION_MINOR} + 1")
  list(APPEND sorvelin_depends
    "python3 (>= ${python_version}~)" "python3 (<< ${Python3_VERSION_MAJOR}.${python_next_minor})")
endif()
list(JOIN sorvelin_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
if(TARGET sorvelin_python)
  # python3 -m sorvelin.distributed runs on a Dask cluster.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS python3-distributed)
endif()

include(CPack)

if(NOT SORVELIN_PROGRAMS_ONLY)
  add_subdirectory(tests/package)
endif()
