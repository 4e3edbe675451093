# Checks the files for hosts of the Microsoft toolchain: DEF lists exactly
# the C functions of the headers, LIB (made from it) imports each of them
# from velkfile.dll, and DLL still exports the C++ class as well, so that the
# .def fed only the import library and trimmed nothing from the DLL.
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DDEF=... -DLIB=... -DDLL=... -DNM=... -DOBJDUMP=... -P
include(${SOURCE_DIR}/cmake/CFunctions.cmake)
velkfile_c_functions(declared ${SOURCE_DIR}/include/velkfile/velkfile_c.h
  ${BUILD_DIR}/include/velkfile/Version.h)
list(SORT declared)

file(STRINGS ${DEF} def_lines)
set(listed "")
foreach(line IN LISTS def_lines)
  string(STRIP "${line}" line)
  if(line MATCHES "^velkfile_[a-z_]+$")
    list(APPEND listed ${line})
  endif()
endforeach()
if(NOT listed STREQUAL declared)
  message(FATAL_ERROR "${DEF} lists\n  ${listed}\nand the headers declare\n  ${declared}")
endif()

execute_process(COMMAND ${NM} ${LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIB}")
endif()
velkfile_expect_listed("${symbols}" " I __imp_" ${LIB} "does not import" ${declared})

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE exports RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT exports MATCHES "\\] _ZN8velkfile")
  message(FATAL_ERROR "${DLL} no longer exports the C++ interface")
endif()
list(LENGTH declared count)
message(STATUS "${DEF} and ${LIB}: the ${count} C functions")
