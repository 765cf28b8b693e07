# Signs one Windows file in place with the publisher's code-signing certificate: Authenticode with
# SHA-256 by osslsigncode, the certificate and key from a PKCS#12 file whose password is read from
# a file of its own (never a command line, a log or the repository), and a time-stamp when a
# server is named. A file that cannot be signed fails the build, and leaves the file as it was.
#   cmake -DFILE=F -DOSSLSIGNCODE=P -DPFX=F -DPASSWORD_FILE=F [-DTIMESTAMP_URL=U] -P KestravaSign.cmake
foreach(setting FILE OSSLSIGNCODE PFX PASSWORD_FILE)
  if(NOT ${setting})
    message(FATAL_ERROR "KestravaSign.cmake: ${setting} is not given")
  endif()
endforeach()
set(signed "${FILE}.signed")
set(timestamp)
if(TIMESTAMP_URL)
  set(timestamp -ts ${TIMESTAMP_URL})
endif()
file(REMOVE "${signed}")
execute_process(COMMAND "${OSSLSIGNCODE}" sign -pkcs12 "${PFX}" -readpass "${PASSWORD_FILE}"
                        -h sha256 -n Kestrava ${timestamp} -in "${FILE}" -out "${signed}"
                RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT result EQUAL 0)
  file(REMOVE "${signed}")
  message(FATAL_ERROR "cannot sign ${FILE}: ${said}")
endif()
file(RENAME "${signed}" "${FILE}")
