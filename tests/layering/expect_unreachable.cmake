# Builds each target named in TARGETS (separated by "|") in BUILD_DIR and fails unless every one
# fails to compile because its header cannot be found: the seam held, and nothing else broke.
string(REPLACE "|" ";" targets "${TARGETS}")
foreach(target IN LISTS targets)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
  if(result EQUAL 0)
    message(SEND_ERROR "${target} compiled: a library reached a header its layer may not")
  elseif(NOT output MATCHES "No such file or directory|file not found")
    message(SEND_ERROR "${target} failed for another reason:\n${output}")
  else()
    message(STATUS "${target}: refused")
  endif()
endforeach()
