# velkfile_warnings: the warning set every target of the project builds with.
add_library(velkfile_warnings INTERFACE)
target_compile_options(velkfile_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
  -Wnon-virtual-dtor -Woverloaded-virtual -Wnull-dereference -Wformat=2)
if(VELKFILE_WARNINGS_AS_ERRORS)
  target_compile_options(velkfile_warnings INTERFACE -Werror)
endif()
