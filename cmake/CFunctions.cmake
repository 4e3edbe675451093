# The functions of the C interface, read from its headers: the names that the
# shared library exports under their plain C names, and that the Windows
# module-definition file lists.
#   velkfile_c_functions(<out-var> <header>...)
function(velkfile_c_functions out)
  set(text "")
  foreach(header IN LISTS ARGN)
    file(READ ${header} content)
    string(APPEND text "${content}")
  endforeach()
  string(REGEX MATCHALL "VELKFILE_API [^(;]*[ *]velkfile_[a-z_]+\\(" declarations "${text}")
  set(names "")
  foreach(declaration IN LISTS declarations)
    string(REGEX MATCH "velkfile_[a-z_]+\\($" name "${declaration}")
    string(REPLACE "(" "" name "${name}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# Fails, naming `file`, unless `listing` holds a line ending in
# <prefix><name> for each name given after `what` (what is missing).
function(velkfile_expect_listed listing prefix file what)
  foreach(name IN LISTS ARGN)
    if(NOT listing MATCHES "${prefix}${name}\n")
      message(FATAL_ERROR "${file} ${what}: ${name}")
    endif()
  endforeach()
endfunction()
