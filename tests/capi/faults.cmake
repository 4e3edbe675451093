# Runs the C host's fault checks under strace, which fails a system call: a
# read of the package part way through its block, and the rename that would
# put the backup file in place (the only rename the host makes in that run).
#   cmake -DHOST=... -DSTRACE=... -DDIR=... -P faults.cmake
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
set(package ${DIR}/Water.pkg)
# Large enough that the block takes many reads of the stream's buffer.
string(REPEAT "a line of the backup block, long enough to fill the buffer soon\n" 8192 lines)
file(WRITE ${package} "[Property Package Details]\nObject Type=1\n[Begin BKP File]\n${lines}[End BKP File]\n")

# Fails the `nth` call of `calls` with EIO (only calls on `path`, when it is
# not empty) while the host runs with the remaining arguments.
function(run_faulted name calls nth path)
  set(only "")
  if(path)
    set(only -P ${path})
  endif()
  execute_process(
    COMMAND ${STRACE} -f -qq -o ${DIR}/${name}.log ${only} -e trace=${calls}
      -e inject=${calls}:error=EIO:when=${nth} ${HOST} ${ARGN}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name}: the C host's checks failed (${status})")
  endif()
endfunction()

run_faulted(read read,pread64 2 ${package} --read-fault ${package})
run_faulted(save rename,renameat,renameat2 1 ""
  --save-fault ${package} ${DIR}/Water.bkp)
