# The command-line tools' texts in other languages, from the gettext catalogs under po/: .mo
# files beside the programs in the build tree and under share/locale when installed, or, for
# Windows, string tables compiled into the programs. `scripts/catalogs.py update` refreshes the
# template and the catalogs from the sources.
set(KESTRAVA_LANGUAGES zh_CN)
set(KESTRAVA_TEMPLATE ${PROJECT_SOURCE_DIR}/po/kestrava.pot)
set(KESTRAVA_CATALOGS)
foreach(language ${KESTRAVA_LANGUAGES})
  list(APPEND KESTRAVA_CATALOGS ${PROJECT_SOURCE_DIR}/po/${language}.po)
endforeach()

if(WIN32)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(KESTRAVA_TRANSLATIONS_DIR ${PROJECT_BINARY_DIR}/translations)
  set(KESTRAVA_MESSAGES_RC ${KESTRAVA_TRANSLATIONS_DIR}/messages.rc)
  set(KESTRAVA_MESSAGE_IDS ${KESTRAVA_TRANSLATIONS_DIR}/message_ids.inc)
  add_custom_command(OUTPUT ${KESTRAVA_MESSAGES_RC} ${KESTRAVA_MESSAGE_IDS}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTRAVA_TRANSLATIONS_DIR}
                     COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/po_to_resources.py
                             ${KESTRAVA_MESSAGES_RC} ${KESTRAVA_MESSAGE_IDS} ${KESTRAVA_TEMPLATE}
                             ${KESTRAVA_CATALOGS}
                     DEPENDS ${PROJECT_SOURCE_DIR}/cmake/po_to_resources.py ${KESTRAVA_TEMPLATE}
                             ${KESTRAVA_CATALOGS}
                     VERBATIM)
  # Made here, used in other folders: their targets depend on this one to have them made first.
  add_custom_target(kestrava_messages DEPENDS ${KESTRAVA_MESSAGES_RC} ${KESTRAVA_MESSAGE_IDS})
elseif(KESTRAVA_BUILD_TOOLS)
  find_program(KESTRAVA_MSGFMT msgfmt REQUIRED)
  set(catalogs)
  foreach(language ${KESTRAVA_LANGUAGES})
    set(folder ${PROJECT_BINARY_DIR}/locale/${language}/LC_MESSAGES)
    add_custom_command(OUTPUT ${folder}/kestrava.mo
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
                       COMMAND ${KESTRAVA_MSGFMT} --check -o ${folder}/kestrava.mo
                               ${PROJECT_SOURCE_DIR}/po/${language}.po
                       DEPENDS ${PROJECT_SOURCE_DIR}/po/${language}.po VERBATIM)
    list(APPEND catalogs ${folder}/kestrava.mo)
    install(FILES ${folder}/kestrava.mo
            DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
  endforeach()
  add_custom_target(kestrava_catalogs ALL DEPENDS ${catalogs})
endif()
