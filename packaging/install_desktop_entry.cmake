# Run at install time: writes the menu entry with its working directory set to the installed
# pictures' folder under the prefix being installed to.
if(IS_ABSOLUTE "${KELVRA_PICTURES_DIR}")
  set(KELVRA_PICTURES_DIR_FULL "${KELVRA_PICTURES_DIR}")
else()
  set(KELVRA_PICTURES_DIR_FULL "${CMAKE_INSTALL_PREFIX}/${KELVRA_PICTURES_DIR}")
endif()
if(IS_ABSOLUTE "${KELVRA_DESKTOP_DIR}")
  set(entry "$ENV{DESTDIR}${KELVRA_DESKTOP_DIR}/kelvra-panel.desktop")
else()
  set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${KELVRA_DESKTOP_DIR}/kelvra-panel.desktop")
endif()

file(READ "${KELVRA_DESKTOP_TEMPLATE}" template)
string(REPLACE "@KELVRA_PICTURES_DIR@" "${KELVRA_PICTURES_DIR_FULL}" content "${template}")
message(STATUS "Installing: ${entry}")
file(WRITE "${entry}" "${content}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
