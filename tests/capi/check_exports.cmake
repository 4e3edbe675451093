# Checks that the shared library LIBRARY exports every function that the C
# headers declare, under its plain C name, and, when HOST is given, that the
# C host links to the library and to no C++ runtime.
#
# LISTER is the tool that prints the dynamic symbols: objdump for a Windows
# DLL (its export table), nm for an ELF library.
include(${SOURCE_DIR}/cmake/CFunctions.cmake)
velkfile_c_functions(declared ${SOURCE_DIR}/include/velkfile/velkfile_c.h
  ${BUILD_DIR}/include/velkfile/Version.h)
list(LENGTH declared declared_count)
if(declared_count LESS 40)
  message(FATAL_ERROR "found only ${declared_count} declarations in the C headers: ${declared}")
endif()

if(LISTER MATCHES "objdump")
  execute_process(COMMAND ${LISTER} -p ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  set(pattern "\\] ")
else()
  execute_process(COMMAND ${LISTER} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE listing
    RESULT_VARIABLE status)
  set(pattern " T ")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${LISTER} failed on ${LIBRARY}")
endif()
velkfile_expect_listed("${listing}" "${pattern}" ${LIBRARY}
  "does not export under its C name" ${declared})

if(HOST)
  execute_process(COMMAND ${LISTER} -p ${HOST} OUTPUT_VARIABLE imports RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${LISTER} failed on ${HOST}")
  endif()
  if(NOT imports MATCHES "DLL Name: velkfile.dll")
    message(FATAL_ERROR "${HOST} does not import velkfile.dll")
  endif()
  # Linked statically, a C++ runtime would show as its symbols instead.
  execute_process(COMMAND ${LISTER} -t ${HOST} OUTPUT_VARIABLE symbols)
  if(imports MATCHES "DLL Name: lib(stdc\\+\\+|gcc_s)" OR symbols MATCHES "__cxa_|_ZSt")
    message(FATAL_ERROR "${HOST} links to a C++ runtime")
  endif()
  if(listing MATCHES "velkfile_[a-z_]+@")
    message(FATAL_ERROR "${LIBRARY} decorates a C name")
  endif()
endif()
message(STATUS "${declared_count} C functions exported by ${LIBRARY}")
