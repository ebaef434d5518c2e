# Where an installation puts things, for every folder's install rules (see
# cmake/Install.cmake for the layout), and the man page, which tests check
# before it is installed.
if(WIN32)
  set(DAUBLY_INSTALL_PLUGINDIR DaublyAcquire)
  return()
endif()

# Both relative to the prefix.
set(DAUBLY_INSTALL_PRIVATEDIR lib/daubly)
set(DAUBLY_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/daubly)

# daubly_install_rpath(TARGET FOLDER): TARGET installed into FOLDER (relative
# to the prefix) finds the private libraries through $ORIGIN.
function(daubly_install_rpath target folder)
  file(RELATIVE_PATH rel /prefix/${folder} /prefix/${DAUBLY_INSTALL_PRIVATEDIR})
  if(rel STREQUAL "")
    set(runpath "$ORIGIN")
  else()
    set(runpath "$ORIGIN/${rel}")
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${runpath}")
endfunction()


# The man page is written in scdoc and made into troff by the build; the
# installed copy is compressed, as Debian wants it.
find_program(SCDOC scdoc)
find_program(GZIP gzip)
if(SCDOC AND GZIP)
  set(DAUBLY_MAN_PAGE ${CMAKE_BINARY_DIR}/man/daubly-render.1)
  add_custom_command(
    OUTPUT ${DAUBLY_MAN_PAGE} ${DAUBLY_MAN_PAGE}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${SCDOC} < ${PROJECT_SOURCE_DIR}/docs/man/daubly-render.1.scd > ${DAUBLY_MAN_PAGE}
    COMMAND ${GZIP} -n -9 -c ${DAUBLY_MAN_PAGE} > ${DAUBLY_MAN_PAGE}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/daubly-render.1.scd
    COMMENT "Making the man page daubly-render(1)"
    VERBATIM)
  add_custom_target(daubly_man_page ALL DEPENDS ${DAUBLY_MAN_PAGE} ${DAUBLY_MAN_PAGE}.gz)
  install(FILES ${DAUBLY_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "daubly-render(1) not made: scdoc or gzip is missing")
endif()

