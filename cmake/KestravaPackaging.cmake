# How Kestrava is packaged: the manual pages, the desktop files, the Debian package and the
# Windows zip and installer. Included last by the top-level CMakeLists.txt, once every program is
# a target.

if(KESTRAVA_BUILD_APP AND NOT WIN32)
  # The window's icon, desktop entry and software-centre metadata.
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/icons/kestrava-${size}.png DESTINATION
            ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME kestrava.png)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/icons/kestrava.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/kestrava.desktop.in ${PROJECT_BINARY_DIR}/${KESTRAVA_APP_ID}.desktop
                 COPYONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/kestrava.metainfo.xml.in
                 ${PROJECT_BINARY_DIR}/${KESTRAVA_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${KESTRAVA_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_BINARY_DIR}/${KESTRAVA_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# The manual pages, compressed as Debian installs them.
if(UNIX)
  set(pages)
  if(KESTRAVA_BUILD_TOOLS)
    list(APPEND pages kestrava-print)
  endif()
  if(KESTRAVA_BUILD_PREVIEW AND KESTRAVA_BUILD_TOOLS)
    list(APPEND pages kestrava-preview)
  endif()
  if(KESTRAVA_BUILD_APP)
    list(APPEND pages kestrava)
  endif()
  # The Chinese pages are the English ones translated through po/man/, so both say the same; a
  # page whose translation lags is not made at all (po4a's --keep 100). A build of the window
  # alone needs neither.
  set(chinese_pages)
  if(KESTRAVA_BUILD_TOOLS)
    find_program(KESTRAVA_PO4A_TRANSLATE po4a-translate REQUIRED)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
  endif()
  set(translations ${PROJECT_SOURCE_DIR}/po/man/zh_CN.po)
  foreach(page ${pages})
    set(compressed ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
    add_custom_command(OUTPUT ${compressed}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                       COMMAND sh -c "gzip -9n -c '${PROJECT_SOURCE_DIR}/man/${page}.1' > '${compressed}'"
                       DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1 VERBATIM)
    list(APPEND compressed_pages ${compressed})
    if(NOT KESTRAVA_BUILD_TOOLS)
      continue()
    endif()
    set(translated ${PROJECT_BINARY_DIR}/man/zh_CN/${page}.1)
    add_custom_command(OUTPUT ${translated}.gz
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man/zh_CN
                       COMMAND ${KESTRAVA_PO4A_TRANSLATE} --format man --master-charset UTF-8
                               --localized-charset UTF-8 --keep 100
                               --master ${PROJECT_SOURCE_DIR}/man/${page}.1 --po ${translations}
                               --localized ${translated}.po4a
                       COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/cjk_man.py
                               ${translated}.po4a ${translated}
                       COMMAND sh -c "gzip -9n -c '${translated}' > '${translated}.gz'"
                       DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1 ${translations}
                               ${PROJECT_SOURCE_DIR}/cmake/cjk_man.py VERBATIM)
    list(APPEND chinese_pages ${translated}.gz)
  endforeach()
  add_custom_target(kestrava_manual_pages ALL DEPENDS ${compressed_pages} ${chinese_pages})
  install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(chinese_pages)
    install(FILES ${chinese_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/zh_CN/man1)
  endif()
endif()

# `cmake --build build/release --target package` makes a Debian package; its library
# dependencies are read off the binaries by dpkg-shlibdeps.
if(UNIX)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz ${PROJECT_BINARY_DIR}/doc/README.md.gz
                            ${PROJECT_BINARY_DIR}/doc/README.zh-CN.md.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
                     COMMAND sh -c "gzip -9n -c '${PROJECT_SOURCE_DIR}/packaging/changelog' > '${PROJECT_BINARY_DIR}/doc/changelog.gz'"
                     # Compressed, each README is found under its .gz name by the other's link.
                     COMMAND sh -c "sed 's/](README.zh-CN.md)/](README.zh-CN.md.gz)/' '${PROJECT_SOURCE_DIR}/README.md' | gzip -9n > '${PROJECT_BINARY_DIR}/doc/README.md.gz'"
                     COMMAND sh -c "sed 's/](README.md)/](README.md.gz)/' '${PROJECT_SOURCE_DIR}/README.zh-CN.md' | gzip -9n > '${PROJECT_BINARY_DIR}/doc/README.zh-CN.md.gz'"
                     DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_SOURCE_DIR}/README.md
                             ${PROJECT_SOURCE_DIR}/README.zh-CN.md VERBATIM)
  add_custom_target(kestrava_documents ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.gz
                                                   ${PROJECT_BINARY_DIR}/doc/README.md.gz
                                                   ${PROJECT_BINARY_DIR}/doc/README.zh-CN.md.gz)
  install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
                ${PROJECT_BINARY_DIR}/doc/README.md.gz ${PROJECT_BINARY_DIR}/doc/README.zh-CN.md.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestrava)
  # What the READMEs show and link to, beside them, so that they read whole where they are.
  file(GLOB readme_pictures ${PROJECT_SOURCE_DIR}/docs/*.png)
  install(FILES ${readme_pictures} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestrava/docs)
  install(FILES ${PROJECT_SOURCE_DIR}/samples/receipt.txt
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestrava/samples)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME kestrava)
  set(CPACK_PACKAGE_VENDOR "Kestrava developers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print receipt text on dot-matrix receipt printers")
  # The first line of the package's description is the summary above; these are the rest.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Kestrava prints receipt text on a dot-matrix receipt printer attached to a
local port, on the network (raw TCP) or behind a print queue. Digits, a few
marks, K, km and the characters for yuan, year, month and day are drawn as
its own 8-dot glyphs; every other character, Chinese text included, is sent
in code page 936 and printed in the printer's own font.

The package holds the window (kestrava), the command-line tool for scripts
and point-of-sale systems (kestrava-print) and a preview that draws a
receipt as the printer would print it (kestrava-preview).")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTRAVA_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KESTRAVA_HOMEPAGE}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The preview's font and Qt's own translations (the window's OK button in the operator's
  # language) are no libraries, so dpkg-shlibdeps cannot find them.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, qt6-translations-l10n")
  set(CPACK_STRIP_FILES ON)
  include(CPack)
endif()

if(WIN32)
  # `cmake --build build/windows --target package` makes a zip and an installer: the installer
  # goes under Program Files, adds a Start-menu shortcut with the icon and an uninstaller.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/README.zh-CN.md DESTINATION .)
  # What the READMEs show and link to, so that their pictures and the sample open where they are.
  file(GLOB readme_pictures ${PROJECT_SOURCE_DIR}/docs/*.png)
  install(FILES ${readme_pictures} DESTINATION docs)
  install(FILES ${PROJECT_SOURCE_DIR}/samples/receipt.txt DESTINATION samples)
  set(CPACK_GENERATOR ZIP NSIS)
  set(CPACK_PACKAGE_NAME Kestrava)
  set(CPACK_PACKAGE_VENDOR Kestrava)
  set(CPACK_PACKAGE_FILE_NAME "kestrava-${PROJECT_VERSION}-win64")
  set(CPACK_PACKAGE_INSTALL_DIRECTORY Kestrava)
  set(CPACK_PACKAGE_EXECUTABLES kestrava Kestrava)
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_NSIS_DISPLAY_NAME Kestrava)
  set(CPACK_NSIS_PACKAGE_NAME Kestrava)
  # The support link of the entry in Settings > Apps, the MSI's too.
  set(CPACK_NSIS_URL_INFO_ABOUT "${KESTRAVA_SUPPORT_URL}")
  set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/icons/kestrava.ico)
  set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/icons/kestrava.ico)
  set(CPACK_NSIS_INSTALLED_ICON_NAME kestrava.exe)
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Kestrava)
  # The installer's version information is made as the programs' is, from their template, and
  # makensis adds it as it stands: its own would put each language in a resource of its own, and
  # Windows reads only one.
  set(installer_version ${PROJECT_BINARY_DIR}/installer-version/version.bin)
  add_custom_command(OUTPUT ${installer_version}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/installer-version
                     COMMAND ${CMAKE_RC_COMPILER} -O res -I ${PROJECT_SOURCE_DIR}/win32
                             -I ${PROJECT_BINARY_DIR}/win32-resources
                             -i ${PROJECT_SOURCE_DIR}/packaging/installer_version.rc
                             -o ${PROJECT_BINARY_DIR}/installer-version/version.res
                     COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/version_resource.py
                             ${PROJECT_BINARY_DIR}/installer-version/version.res ${installer_version}
                     DEPENDS ${PROJECT_SOURCE_DIR}/packaging/installer_version.rc
                             ${PROJECT_SOURCE_DIR}/win32/version.rc
                             ${PROJECT_BINARY_DIR}/win32-resources/version.h
                             ${PROJECT_SOURCE_DIR}/cmake/version_resource.py VERBATIM)
  add_custom_target(kestrava_installer_version ALL DEPENDS ${installer_version})
  # A 64-bit installer for the 64-bit programs: it runs where no 32-bit Windows layer is. Its own
  # parts (its version information, the PATH option, the vendor's key) are in one NSIS file.
  set(CPACK_NSIS_DEFINES "Target amd64-unicode
!define KESTRAVA_VERSION ${PROJECT_VERSION}
!define KESTRAVA_VERSION_RESOURCE \\\"${installer_version}\\\"
!include \\\"${PROJECT_SOURCE_DIR}/packaging/windows-installer.nsh\\\"")
  set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS "Call KestravaBeforeInstall")
  set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "Call KestravaOfferPath
Call KestravaRegister")
  set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "Call un.KestravaBeforeUninstall
Call un.KestravaTakePathBack
Call un.KestravaReadMadeFolder")
  # The last page offers to start the window.
  set(CPACK_NSIS_MUI_FINISHPAGE_RUN kestrava.exe)
  # A licence page only with the licence's own text; CPack's stand-in says there is none.
  if(KESTRAVA_LICENSE_FILE)
    set(CPACK_RESOURCE_FILE_LICENSE ${KESTRAVA_LICENSE_FILE})
  else()
    set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
  endif()
  # CPack's own template, made to speak English and Simplified Chinese only and to ask which, and
  # to let Kestrava look before any folder is made.
  set(template_dir ${PROJECT_BINARY_DIR}/installer-template)
  file(MAKE_DIRECTORY ${template_dir})
  execute_process(COMMAND python3 ${PROJECT_SOURCE_DIR}/cmake/installer_template.py
                          ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in
                          ${template_dir}/NSIS.template.in
                  RESULT_VARIABLE template_made)
  if(NOT template_made EQUAL 0)
    message(FATAL_ERROR "The installer's template could not be made from CMake's")
  endif()
  list(PREPEND CMAKE_MODULE_PATH ${template_dir})
  set(CPACK_STRIP_FILES ON)

  # Signing, with the settings that cmake/KestravaSigning.cmake checked; without them, the build
  # says once, here, that nothing is signed.
  if(KESTRAVA_SIGNING_PFX)
    find_program(KESTRAVA_OSSLSIGNCODE osslsigncode NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    # One command signs every file, given its path: the settings are kept here, never the
    # password.
    set(sign_file ${PROJECT_BINARY_DIR}/kestrava-sign-file.cmake)
    file(WRITE ${sign_file}
         "set(OSSLSIGNCODE \"${KESTRAVA_OSSLSIGNCODE}\")\n"
         "set(PFX \"${KESTRAVA_SIGNING_PFX}\")\n"
         "set(PASSWORD_FILE \"${KESTRAVA_SIGNING_PASSWORD_FILE}\")\n"
         "set(TIMESTAMP_URL \"${KESTRAVA_SIGNING_TIMESTAMP_URL}\")\n"
         "include(\"${PROJECT_SOURCE_DIR}/cmake/KestravaSign.cmake\")\n")
    # The packages are signed with it (cmake/cpack_project.cmake).
    set(CPACK_KESTRAVA_SIGN_FILE ${sign_file})
  else()
    message(STATUS "Kestrava: the Windows packages are not signed (no KESTRAVA_SIGNING_PFX)")
  endif()
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/sign_installed.cmake)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_project.cmake)

  # The Windows Installer package, made from the zip's files by wixl and msibuild (msitools).
  # Kestrava's own checks, which it runs before anything is changed, are a DLL of their own that
  # goes into the package alone and is installed nowhere.
  add_library(kestrava_msi_checks MODULE ${PROJECT_SOURCE_DIR}/packaging/msi_checks.cpp)
  target_compile_definitions(kestrava_msi_checks PRIVATE UNICODE _UNICODE)
  target_link_libraries(kestrava_msi_checks PRIVATE msi kestrava_warnings)
  target_link_options(kestrava_msi_checks PRIVATE -static -s)
  set_target_properties(kestrava_msi_checks PROPERTIES PREFIX "" OUTPUT_NAME kestrava-msi-checks
                        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/msi-checks)
  set(CPACK_KESTRAVA_MSI_CHECKS ${PROJECT_BINARY_DIR}/msi-checks/kestrava-msi-checks.dll)
  find_program(KESTRAVA_WIXL wixl NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  find_program(KESTRAVA_MSIBUILD msibuild NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  find_program(KESTRAVA_MSIINFO msiinfo NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(CPACK_KESTRAVA_WIXL ${KESTRAVA_WIXL})
  set(CPACK_KESTRAVA_MSIBUILD ${KESTRAVA_MSIBUILD})
  set(CPACK_KESTRAVA_MSIINFO ${KESTRAVA_MSIINFO})
  set(CPACK_KESTRAVA_SUPPORT_URL "${KESTRAVA_SUPPORT_URL}")
  set(CPACK_KESTRAVA_PYTHON ${Python3_EXECUTABLE})
  set(CPACK_KESTRAVA_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  # What ties the two Windows packages together, so that one finds the other's Kestrava: every
  # version of the MSI carries this upgrade code, and keeps its folder and PATH choice under this
  # key in HKLM. Neither ever changes. (CPack reads the key back, so its backslashes are doubled.)
  set(CPACK_KESTRAVA_MSI_UPGRADE_CODE "{6F1C2D3A-8B4E-4C7A-9E21-5D3B7A0C4F18}")
  set(CPACK_KESTRAVA_MSI_KEY "Software\\\\Kestrava\\\\Windows Installer")
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack_make_msi.cmake)
  include(CPack)
endif()
