# Run by CPack once it has made a package: after the zip, the Windows Installer package is made
# with wixl from the same staging folder, so that it installs exactly the zip's files (already
# signed), and then is signed itself. wixl has no elements for a PATH entry, a feature's condition,
# where actions run, the files' versions or more secure properties, so those are added to its
# database with msibuild.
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
    --checks "${checks}" --support-url "${CPACK_KESTRAVA_SUPPORT_URL}"
    --file-versions "${work}/file-versions.sql")
run("wixl" "${CPACK_KESTRAVA_WIXL}" -a x64 -o "${msi}" "${work}/kestrava.wxs")
# The folder goes on the system PATH, appended, and comes off again with the package; only with
# ADDTOPATH=1, which installs the feature that holds it.
file(WRITE "${work}/Environment.idt"
     "Environment\tName\tValue\tComponent_\ns72\tl255\tL255\ts72\nEnvironment\tEnvironment\n"
     "KestravaPathEntry\t=-*PATH\t[~];[INSTALLDIR]\tKestravaPath\n")
file(WRITE "${work}/Condition.idt"
     "Feature_\tLevel\tCondition\ns38\ti2\tS255\nCondition\tFeature_\tLevel\n"
     "KestravaPath\t1\tADDTOPATH = \"1\"\n")
# wixl gives the programs no version, so Windows Installer would treat them as unversioned files
# and inventory tools would read none: each gets its own.
file(STRINGS "${work}/file-versions.sql" versions)
set(version_queries)
foreach(query IN LISTS versions)
  list(APPEND version_queries -q "${query}")
endforeach()
# A managed install runs elevated and passes on only the properties listed as secure: wixl lists
# those of the upgrade, and the folder and the PATH choice join them. The table goes back whole,
# since a query's list would not survive CMake's.
execute_process(COMMAND "${CPACK_KESTRAVA_MSIINFO}" export "${msi}" Property RESULT_VARIABLE result
                OUTPUT_VARIABLE properties ERROR_VARIABLE said)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the MSI: reading its properties failed: ${said}")
endif()
if(properties MATCHES "\nSecureCustomProperties\t")
  string(REGEX REPLACE "(\nSecureCustomProperties\t[^\r\n]*)" "\\1;INSTALLDIR;ADDTOPATH"
         properties "${properties}")
else()
  string(APPEND properties "SecureCustomProperties\tINSTALLDIR;ADDTOPATH\n")
endif()
file(WRITE "${work}/Property.idt" "${properties}")
run("msibuild" "${CPACK_KESTRAVA_MSIBUILD}" "${msi}" -i "${work}/Environment.idt"
    -i "${work}/Condition.idt"
    # Where the entry in Settings > Apps says the package is: known once the costs are.
    -q "UPDATE InstallExecuteSequence SET Sequence = 1001 WHERE Action = 'KestravaInstallLocation'"
    # An older version is removed inside the installation's transaction, so that a failure rolls
    # its removal back too.
    -q "UPDATE InstallExecuteSequence SET Sequence = 1501 WHERE Action = 'RemoveExistingProducts'"
    -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)"
    -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)"
    -i "${work}/Property.idt" ${version_queries})
if(CPACK_KESTRAVA_SIGN_FILE)
  run("signing" "${CMAKE_COMMAND}" -DFILE=${msi} -P "${CPACK_KESTRAVA_SIGN_FILE}")
endif()
message(STATUS "Kestrava: made ${msi}")
