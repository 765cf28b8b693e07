# Read by CPack before it makes each package, once it knows which: what depends on how CPack is
# run, so that a package made with another signing command is signed with it throughout.

# The install rules sign the programs CPack installs (cmake/sign_installed.cmake): they run in
# CPack's process, but see none of its settings.
if(CPACK_KESTRAVA_SIGN_FILE)
  set(ENV{KESTRAVA_CPACK_SIGN_FILE} "${CPACK_KESTRAVA_SIGN_FILE}")
else()
  unset(ENV{KESTRAVA_CPACK_SIGN_FILE})
endif()

# makensis signs the uninstaller it writes into the installer, and then the installer, with the
# same command. Without "= 0" it would go on, and ship them unsigned, when signing fails.
if(CPACK_GENERATOR STREQUAL "NSIS" AND CPACK_KESTRAVA_SIGN_FILE)
  string(APPEND CPACK_NSIS_DEFINES "
!uninstfinalize '\"${CMAKE_COMMAND}\" \"-DFILE=%1\" -P \"${CPACK_KESTRAVA_SIGN_FILE}\"' = 0
!finalize '\"${CMAKE_COMMAND}\" \"-DFILE=%1\" -P \"${CPACK_KESTRAVA_SIGN_FILE}\"' = 0")
endif()

# The NSIS installer finds the MSI's Kestrava by what ties the two packages together.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_NSIS_DEFINES "!define KESTRAVA_MSI_UPGRADE_CODE \"${CPACK_KESTRAVA_MSI_UPGRADE_CODE}\"
!define KESTRAVA_MSI_KEY \"${CPACK_KESTRAVA_MSI_KEY}\"
${CPACK_NSIS_DEFINES}")
endif()
