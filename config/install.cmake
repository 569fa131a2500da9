# `cmake --install`: the program with its bridge and the page's module beside it, where the
# program looks for them (an update replaces the files of that one folder), and a desktop
# entry with the icons that put the program in the desktop's application menu.
include(GNUInstallDirs)
set(LUMO_APP_ID cool.mirel.lumo.client)

install(TARGETS lumo_program LuMoBridge RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS lumo_web_extension LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/${size}x${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${LUMO_APP_ID}.png)
endforeach()

# The entry's Exec names the installed program, so it is written for the prefix that the
# install goes to, which `cmake --install --prefix` may choose only then.
install(CODE "
  set(LUMO_DESKTOP_TEMPLATE \"${CMAKE_CURRENT_LIST_DIR}/${LUMO_APP_ID}.desktop.in\")
  set(LUMO_DESKTOP_ENTRY \"${CMAKE_BINARY_DIR}/${LUMO_APP_ID}.desktop\")
  set(LUMO_PROGRAM_NAME \"$<TARGET_FILE_NAME:lumo_program>\")
  set(LUMO_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(LUMO_APPLICATIONS_DIR \"${CMAKE_INSTALL_DATADIR}/applications\")
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/desktop-entry.cmake)
