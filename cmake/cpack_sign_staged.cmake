# Run by CPack once it has put the files of a package in its staging folder, before it packs
# them: every program the package ships is signed there, so that the zip, the NSIS installer and
# the MSI carry signed programs alike.
if(NOT CPACK_KESTRAVA_SIGNING_PFX)
  return()
endif()
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.exe")
foreach(program ${programs})
  execute_process(COMMAND "${CMAKE_COMMAND}" -DFILE=${program} -P "${CPACK_KESTRAVA_SIGN_FILE}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot sign ${program}")
  endif()
endforeach()
