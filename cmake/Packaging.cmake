# What an installed velkfile ships besides the library, its headers and the
# tool, and how `cpack -G DEB` wraps it all into one Debian package.

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME velkfile)
set(CPACK_PACKAGE_VENDOR "velkfile developers")
set(CPACK_PACKAGE_CONTACT "velkfile developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "A library that gives host programs read and write access to package files (INI-layout "
  "text files with an embedded backup block), its headers, CMake and pkg-config files, and "
  "the velkfile command-line tool with its manual page.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# The dependencies on the C and C++ runtimes come from what the binaries
# link; the shlibs file and ldconfig trigger let other packages depend on the
# library in turn.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

include(CPack)
