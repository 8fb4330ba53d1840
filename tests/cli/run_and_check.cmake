# Runs the command-line program and checks its exit code, its output and,
# optionally, the content of a file it wrote.
#   -DCOMMAND="prog|arg|..." -DEXPECT_EXIT=N [-DEXPECT_OUTPUT=regex]
#   [-DCHECK_FILE=path -DEXPECT_FILE=regex] [-DWORK_DIR=dir]
if(WORK_DIR)
  file(REMOVE_RECURSE "${WORK_DIR}")
  file(MAKE_DIRECTORY "${WORK_DIR}")
endif()
string(REPLACE "|" ";" COMMAND "${COMMAND}")
execute_process(COMMAND ${COMMAND}
  RESULT_VARIABLE exit_code OUTPUT_VARIABLE out ERROR_VARIABLE err
  WORKING_DIRECTORY "${WORK_DIR}")
set(all "${err}${out}")
if(NOT exit_code EQUAL EXPECT_EXIT)
  message(FATAL_ERROR "exit code ${exit_code}, expected ${EXPECT_EXIT}\n${all}")
endif()
if(DEFINED EXPECT_OUTPUT AND NOT all MATCHES "${EXPECT_OUTPUT}")
  message(FATAL_ERROR "output does not match '${EXPECT_OUTPUT}':\n${all}")
endif()
if(CHECK_FILE)
  if(NOT EXISTS "${CHECK_FILE}")
    message(FATAL_ERROR "${CHECK_FILE} was not written\n${all}")
  endif()
  file(READ "${CHECK_FILE}" content)
  if(NOT content MATCHES "${EXPECT_FILE}")
    message(FATAL_ERROR "${CHECK_FILE} does not match '${EXPECT_FILE}':\n${content}")
  endif()
endif()
