# Runs COMMAND (arguments separated by |) and fails unless it exits with
# EXIT_CODE and its error output matches STDERR_MATCH.
string(REPLACE "|" ";" command "${COMMAND}")
execute_process(COMMAND ${command} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL EXIT_CODE)
  message(FATAL_ERROR "exit code ${rc}, expected ${EXIT_CODE}; error output: ${err}")
endif()
if(NOT err MATCHES "${STDERR_MATCH}")
  message(FATAL_ERROR "error output does not match '${STDERR_MATCH}': ${err}")
endif()
