# kelvra_install_manual_page(<page>): compresses a manual page of the current source folder, such as
# "kelvra-panel.1", as Debian wants it (gzip -9n: no name or time inside, so the same source gives
# the same bytes) and installs it into the section's folder under the manual's root.
find_program(KELVRA_GZIP gzip REQUIRED)

function(kelvra_gzip source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${KELVRA_GZIP} -9nc ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()

function(kelvra_install_manual_page page)
  string(REGEX MATCH "[0-9]$" section ${page})
  if(NOT section)
    message(FATAL_ERROR "kelvra_install_manual_page: ${page} names no section")
  endif()
  string(MAKE_C_IDENTIFIER ${page} target)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
  kelvra_gzip(${CMAKE_CURRENT_SOURCE_DIR}/${page} ${compressed})
  add_custom_target(kelvra_manual_${target} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
