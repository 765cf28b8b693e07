# The Windows packages' signing settings: with the publisher's code-signing certificate (a PKCS#12
# file) and a file holding its password, every program the packages ship, the NSIS installer with
# its uninstaller, and the MSI are signed; without them, nothing is. Included before anything else
# is configured, so that a setting naming a file that is not there is refused at once, saying
# which, rather than failing the package step after the whole build.
set(KESTRAVA_SIGNING_PFX "" CACHE FILEPATH "PKCS#12 file with the code-signing certificate")
set(KESTRAVA_SIGNING_PASSWORD_FILE "" CACHE FILEPATH "File holding the PKCS#12 file's password")
set(KESTRAVA_SIGNING_TIMESTAMP_URL "" CACHE STRING "Time-stamp server for the signatures")

if(KESTRAVA_SIGNING_PFX AND NOT KESTRAVA_SIGNING_PASSWORD_FILE)
  message(FATAL_ERROR "KESTRAVA_SIGNING_PFX is set, but not KESTRAVA_SIGNING_PASSWORD_FILE")
endif()
if(KESTRAVA_SIGNING_PASSWORD_FILE AND NOT KESTRAVA_SIGNING_PFX)
  message(FATAL_ERROR "KESTRAVA_SIGNING_PASSWORD_FILE is set, but not KESTRAVA_SIGNING_PFX")
endif()
foreach(setting KESTRAVA_SIGNING_PFX KESTRAVA_SIGNING_PASSWORD_FILE)
  set(named "${${setting}}")
  if(named AND NOT EXISTS "${named}")
    message(FATAL_ERROR "${setting}: ${named} does not exist")
  elseif(named AND IS_DIRECTORY "${named}")
    message(FATAL_ERROR "${setting}: ${named} is a folder, not a file")
  endif()
endforeach()
unset(named)
