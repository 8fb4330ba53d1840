# Runs the command-line program with a symbolic link planted at the path of
# every file it writes (side file, CSV, report, debug listing), each pointing at
# a file of someone else's or at nothing. Every link must be replaced by a
# regular file with the same content as a run without links, and no link
# target may be written or created.
#   -DCLI=program -DCAPTURE=capture -DWORK_DIR=dir
cmake_minimum_required(VERSION 3.21)  # file(COPY_FILE)
file(REMOVE_RECURSE "${WORK_DIR}")
set(outputs pass.bin out.csv out.tlm listing.txt)
foreach(run ref linked)
  set(dir "${WORK_DIR}/${run}")
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${CAPTURE}" "${dir}/pass.kss")
  if(run STREQUAL linked)
    file(WRITE "${dir}/victim.dat" "keep me")
    foreach(output pass.bin out.csv out.tlm)
      file(CREATE_LINK victim.dat "${dir}/${output}" SYMBOLIC)
    endforeach()
    file(CREATE_LINK nothing.dat "${dir}/listing.txt" SYMBOLIC)
  endif()
  execute_process(
    COMMAND "${CLI}" --decimal-dot --csv=out.csv --tlm=out.tlm --debug-listing listing.txt
            pass.kss
    RESULT_VARIABLE exit_code OUTPUT_VARIABLE out ERROR_VARIABLE err
    WORKING_DIRECTORY "${dir}")
  if(NOT exit_code EQUAL 0)
    message(FATAL_ERROR "${run}: exit code ${exit_code}\n${err}${out}")
  endif()
endforeach()

set(linked "${WORK_DIR}/linked")
file(READ "${linked}/victim.dat" victim)
if(NOT victim STREQUAL "keep me")
  message(FATAL_ERROR "the link target was written: '${victim}'")
endif()
if(EXISTS "${linked}/nothing.dat")
  message(FATAL_ERROR "the target of a dangling link was created")
endif()
foreach(output ${outputs})
  if(IS_SYMLINK "${linked}/${output}")
    message(FATAL_ERROR "${output} is still a link")
  endif()
  file(READ "${WORK_DIR}/ref/${output}" expected HEX)
  file(READ "${linked}/${output}" actual HEX)
  if(expected STREQUAL "" OR NOT actual STREQUAL expected)
    message(FATAL_ERROR "${output} differs from the run without links")
  endif()
endforeach()
