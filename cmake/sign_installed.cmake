# Part of the Windows build's install rules: when CPack installs the files of a package, every
# program is signed where it was installed, once stripped and before anything is packed, so that
# the zip, the NSIS installer and the MSI carry signed programs alike. A program that cannot be
# signed ends the package step there, with the signing error alone. CPack names the signing
# command (cmake/cpack_project.cmake); `cmake --install` on its own signs nothing.
if(NOT DEFINED ENV{KESTRAVA_CPACK_SIGN_FILE})
  return()
endif()
function(kestrava_sign_installed FILE)
  include("$ENV{KESTRAVA_CPACK_SIGN_FILE}")
endfunction()
file(GLOB_RECURSE programs "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/*.exe")
foreach(program ${programs})
  kestrava_sign_installed("${program}")
endforeach()
