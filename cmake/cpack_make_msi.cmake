# Run by CPack once it has made a package: after the zip, the Windows Installer package is made
# with wixl from the same staging folder, so that it installs exactly the zip's files (already
# signed), and then is signed itself. wixl has no elements for a PATH entry, a feature's condition
# or where actions run, so those rows are added to its database with msibuild.
if(NOT CPACK_GENERATOR STREQUAL "ZIP")
  return()
endif()
set(work "${CPACK_TOPLEVEL_DIRECTORY}/msi")
set(msi "${CPACK_PACKAGE_DIRECTORY}/kestrava-${CPACK_PACKAGE_VERSION}-x64.msi")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
file(REMOVE "${msi}")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the MSI: ${what} failed: ${said}")
  endif()
endfunction()

# Kestrava's checks go in signed, as every program it ships.
file(COPY "${CPACK_KESTRAVA_MSI_CHECKS}" DESTINATION "${work}")
get_filename_component(checks "${CPACK_KESTRAVA_MSI_CHECKS}" NAME)
set(checks "${work}/${checks}")
if(CPACK_KESTRAVA_SIGN_FILE)
  run("signing its checks" "${CMAKE_COMMAND}" -DFILE=${checks} -P "${CPACK_KESTRAVA_SIGN_FILE}")
endif()
run("its source" "${CPACK_KESTRAVA_PYTHON}" "${CPACK_KESTRAVA_SOURCE_DIR}/cmake/make_wxs.py"
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" "${CPACK_PACKAGE_VERSION}"
    "${CPACK_KESTRAVA_SOURCE_DIR}/icons/kestrava.ico" "${work}/kestrava.wxs"
    --upgrade-code "${CPACK_KESTRAVA_MSI_UPGRADE_CODE}" --key "${CPACK_KESTRAVA_MSI_KEY}"
    --checks "${checks}")
run("wixl" "${CPACK_KESTRAVA_WIXL}" -a x64 -o "${msi}" "${work}/kestrava.wxs")
# The folder goes on the system PATH, appended, and comes off again with the package; only with
# ADDTOPATH=1, which installs the feature that holds it.
file(WRITE "${work}/Environment.idt"
     "Environment\tName\tValue\tComponent_\ns72\tl255\tL255\ts72\nEnvironment\tEnvironment\n"
     "KestravaPathEntry\t=-*PATH\t[~];[INSTALLDIR]\tKestravaPath\n")
file(WRITE "${work}/Condition.idt"
     "Feature_\tLevel\tCondition\ns38\ti2\tS255\nCondition\tFeature_\tLevel\n"
     "KestravaPath\t1\tADDTOPATH = \"1\"\n")
run("msibuild" "${CPACK_KESTRAVA_MSIBUILD}" "${msi}" -i "${work}/Environment.idt"
    -i "${work}/Condition.idt"
    # Where the entry in Settings > Apps says the package is: known once the costs are.
    -q "UPDATE InstallExecuteSequence SET Sequence = 1001 WHERE Action = 'KestravaInstallLocation'"
    # An older version is removed inside the installation's transaction, so that a failure rolls
    # its removal back too.
    -q "UPDATE InstallExecuteSequence SET Sequence = 1501 WHERE Action = 'RemoveExistingProducts'"
    -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)"
    -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)")
if(CPACK_KESTRAVA_SIGN_FILE)
  run("signing" "${CMAKE_COMMAND}" -DFILE=${msi} -P "${CPACK_KESTRAVA_SIGN_FILE}")
endif()
message(STATUS "Kestrava: made ${msi}")
