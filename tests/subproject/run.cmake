# Builds the host in this directory with velkfile inside its tree, once by
# add_subdirectory of SOURCE_DIR and once by FetchContent of an archive of
# it, and checks that velkfile brought the library alone: none of its own
# tests in the host's ctest, none of its files or settings in the host's
# cpack, and none of the packages that only its tests, benchmarks and tool
# need looked for.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# The archive holds the source tree as a release would, without build trees.
file(GLOB entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
list(FILTER entries EXCLUDE REGEX "^(build|obj-.*|\\.git)$")
set(archive ${WORK_DIR}/velkfile.tar.gz)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${archive} -- ${entries}
  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not pack ${SOURCE_DIR}")
endif()

foreach(way IN ITEMS add_subdirectory FetchContent)
  set(build ${WORK_DIR}/${way})
  if(way STREQUAL "FetchContent")
    set(source_option -DVELKFILE_ARCHIVE=${archive})
  else()
    set(source_option -DVELKFILE_SOURCE=${SOURCE_DIR})
  endif()
  run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${build} -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_C_COMPILER=${C_COMPILER} ${source_option})
  run(${CMAKE_COMMAND} --build ${build} --parallel 4)

  # Whatever find_package, find_program or find_path looked for stays in the
  # cache as a path; the host itself looks for nothing.
  file(STRINGS ${build}/CMakeCache.txt found REGEX "^[A-Za-z0-9_]+:(FILE)?PATH=")
  list(FILTER found EXCLUDE REGEX "^(CMAKE|FETCHCONTENT)_")
  if(found)
    message(FATAL_ERROR "${way}: velkfile looked for what only its own tests, benchmarks or "
      "tool need: ${found}")
  endif()

  execute_process(COMMAND ${CTEST} --show-only=json-v1
    WORKING_DIRECTORY ${build} OUTPUT_VARIABLE tests_json RESULT_VARIABLE status)
  string(JSON test_count LENGTH "${tests_json}" tests)
  string(JSON test_name ERROR_VARIABLE no_name GET "${tests_json}" tests 0 name)
  if(NOT test_count EQUAL 1 OR NOT test_name STREQUAL "host_writes_a_package")
    message(FATAL_ERROR "${way}: the host's ctest holds ${test_count} tests, not its own one")
  endif()
  run(${CTEST} --output-on-failure WORKING_DIRECTORY ${build})

  run(${CPACK} WORKING_DIRECTORY ${build})
  set(package ${build}/host-1.2.3-${CMAKE_HOST_SYSTEM_NAME}.tar.gz)
  if(NOT EXISTS ${package})
    file(GLOB made ${build}/*.tar.gz ${build}/*.deb)
    message(FATAL_ERROR "${way}: cpack made ${made}, not the host's package")
  endif()
  run(${CMAKE_COMMAND} -E tar tf ${package})
  string(REGEX REPLACE "[^\n]*/\n" "" listing "${output}")
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  if(NOT listing STREQUAL "host-1.2.3-${CMAKE_HOST_SYSTEM_NAME}/bin/host")
    message(FATAL_ERROR "${way}: the host's package holds more than the host:\n${listing}")
  endif()
  message(STATUS "${way}: the host's build, tests and package are its own")
endforeach()
