# Installs the built library into a scratch prefix, then builds and runs a
# consumer through find_package and through pkg-config, once at the oldest
# standard the public headers need and once at a newer one; then a host in C.
# With STATIC on, it first builds the library alone as a static library from
# SOURCE_DIR and installs that instead: the hosts then link it through the
# CMake package and through `pkg-config --static`, the C host by the C
# compiler, which knows nothing of the C++ runtime.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}")
  endif()
endfunction()

set(pc_static "")
if(STATIC)
  set(BUILD_DIR ${WORK_DIR}/velkfile)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_C_COMPILER=${C_COMPILER}
      -DBUILD_SHARED_LIBS=OFF -DVELKFILE_BUILD_TESTS=OFF -DVELKFILE_BUILD_BENCH=OFF
      -DVELKFILE_BUILD_TOOLS=OFF)
  run(${CMAKE_COMMAND} --build ${BUILD_DIR} --parallel 4)
  set(pc_static --static)
endif()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
# The library directory is the build's own choice (lib/<triplet> under /usr
# on Debian, say).
load_cache(${BUILD_DIR} READ_WITH_PREFIX build_ CMAKE_INSTALL_LIBDIR)
set(libdir ${prefix}/${build_CMAKE_INSTALL_LIBDIR})
if(STATIC)
  file(GLOB shared ${libdir}/*.so*)
  if(shared OR NOT EXISTS ${libdir}/libvelkfile.a)
    message(FATAL_ERROR "the static build installed no archive, or a shared library: ${shared}")
  endif()
endif()
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${libdir}/pkgconfig
      ${PKG_CONFIG} ${pc_static} --cflags --libs velkfile
    OUTPUT_VARIABLE pc_flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know velkfile")
  endif()
  # A C host uses the same flags, so they must not choose a C++ standard.
  if(pc_flags MATCHES "-std=")
    message(FATAL_ERROR "pkg-config puts a language standard on its users: ${pc_flags}")
  endif()
  # Every path points into the prefix itself, none climbs out of another.
  if(pc_flags MATCHES "/\\.\\./|//")
    message(FATAL_ERROR "pkg-config gives paths that are not clean: ${pc_flags}")
  endif()
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
endif()

# Each standard with the value of __cplusplus that it gives.
foreach(standard_and_value IN ITEMS "17;201703L" "20;202002L")
  list(GET standard_and_value 0 standard)
  list(GET standard_and_value 1 value)
  set(work ${WORK_DIR}/c++${standard})
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install_consumer -B ${work}/build
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
      -DCONSUMER_STANDARD=${standard} -DEXPECTED_CPLUSPLUS=${value})
  run(${CMAKE_COMMAND} --build ${work}/build)
  run(${work}/build/consumer ${work}/pkg.ini)
  if(PKG_CONFIG)
    # The host's own flags come first, as in `c++ -std=... host.cpp $(pkg-config ...)`.
    run(${CXX_COMPILER} -std=c++${standard} -DEXPECTED_CPLUSPLUS=${value}
        ${SOURCE_DIR}/tests/install_consumer/consumer.cpp ${pc_flags}
        -Wl,-rpath,${libdir} -o ${work}/consumer_pc)
    run(${work}/consumer_pc ${work}/pkg_pc.ini)
  endif()
endforeach()

# A host in C alone, as C99, through find_package and through pkg-config.
set(work ${WORK_DIR}/c)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install_consumer/c -B ${work}/build
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER})
run(${CMAKE_COMMAND} --build ${work}/build)
file(MAKE_DIRECTORY ${work}/scratch_cmake ${work}/scratch_pc)
run(${work}/build/c_host ${work}/scratch_cmake)
if(PKG_CONFIG)
  run(${C_COMPILER} -std=c99 -pedantic-errors -Wall -Werror ${SOURCE_DIR}/tests/capi/c_host.c
      ${pc_flags} -Wl,-rpath,${libdir} -o ${work}/c_host_pc)
  run(${work}/c_host_pc ${work}/scratch_pc)
endif()
