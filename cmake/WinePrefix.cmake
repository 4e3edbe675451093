# Prepares the private Wine prefix that the cross-compiling emulator uses.
#
# The prefix is created here, once, rather than by the first program that
# runs: creating it takes seconds, longer than test discovery waits, and tests
# run in parallel would race to create it.
if(NOT EXISTS ${VELKFILE_WINEPREFIX}/system.reg)
  message(STATUS "Creating the Wine prefix ${VELKFILE_WINEPREFIX}")
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
    RESULT_VARIABLE wine_status OUTPUT_QUIET ERROR_QUIET TIMEOUT 600)
  if(NOT wine_status EQUAL 0)
    message(FATAL_ERROR "Wine could not create ${VELKFILE_WINEPREFIX}: ${wine_status}")
  endif()
endif()

execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} winepath --windows ${PROJECT_SOURCE_DIR}
  OUTPUT_VARIABLE windows_source_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
  RESULT_VARIABLE wine_status)
if(wine_status EQUAL 0 AND windows_source_dir)
  # Forward slashes survive the trip through CTest's files unescaped.
  string(REPLACE "\\" "/" VELKFILE_TEST_SOURCE_DIR "${windows_source_dir}")
endif()
