# Writes velkfile.def, the module-definition file that lists the C functions
# of velkfile.dll, and makes from it the import library velkfile.lib in the
# format of the Microsoft linker, for hosts built with MSVC or clang-cl. The
# DLL itself is linked without the .def, so it keeps every export it has (the
# C++ class's too, for hosts built with mingw-w64).
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DDEF=... -DLIB=... -DDLLTOOL=... -P ImportLibrary.cmake
include(${SOURCE_DIR}/cmake/CFunctions.cmake)
velkfile_c_functions(functions ${SOURCE_DIR}/include/velkfile/velkfile_c.h
  ${BUILD_DIR}/include/velkfile/Version.h)
list(SORT functions)
list(JOIN functions "\n  " listed)
file(WRITE ${DEF}.part "LIBRARY velkfile.dll\nEXPORTS\n  ${listed}\n")
file(RENAME ${DEF}.part ${DEF})
# Both dlltools take these arguments; llvm-dlltool writes the short import
# members the Microsoft linker writes itself.
execute_process(COMMAND ${DLLTOOL} -m i386:x86-64 -D velkfile.dll -d ${DEF} -l ${LIB}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${LIB})
  message(FATAL_ERROR "${DLLTOOL} could not make ${LIB} from ${DEF}")
endif()
