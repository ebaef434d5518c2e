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

# daubly_install_binary(TARGET FOLDER [COMPONENT NAME]): installs the
# executable, shared library or module TARGET into FOLDER (relative to the
# prefix), where it finds the private libraries through a RUNPATH relative to
# $ORIGIN.
#
# Not install(TARGETS): for a target with such a rule CMake pads the build
# tree's RUNPATH with separators up to the length of the installed one, so
# that the install can rewrite it in place, and every such separator is an
# empty entry, which the dynamic loader takes for the current folder. Here the
# link writes the installed RUNPATH as a last entry of its own where it
# differs from the build tree's, the build drops it again after the link
# (cmake/TrimBuildRunpath.cmake zero-fills the space it held), and the install
# sets the installed RUNPATH in that space. Where FOLDER is not the private
# folder, call it in the folder that makes TARGET (it adds a build step).
function(daubly_install_binary target folder)
  cmake_parse_arguments(A "" "COMPONENT" "" ${ARGN})
  if(NOT A_COMPONENT)
    set(A_COMPONENT ${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME})
  endif()
  file(RELATIVE_PATH rel /prefix/${folder} /prefix/${DAUBLY_INSTALL_PRIVATEDIR})
  if(rel STREQUAL "")
    set(runpath "$ORIGIN")
  else()
    set(runpath "$ORIGIN/${rel}")
    set_property(TARGET ${target} APPEND PROPERTY BUILD_RPATH "${runpath}")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${target}> -DDROP=${rel}
              -P ${PROJECT_SOURCE_DIR}/cmake/TrimBuildRunpath.cmake
      VERBATIM)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(kind EXECUTABLE)
  elseif(type STREQUAL "SHARED_LIBRARY")
    set(kind SHARED_LIBRARY)
  elseif(type STREQUAL "MODULE_LIBRARY")
    set(kind MODULE)
  else()
    message(FATAL_ERROR "daubly_install_binary: ${target} is a ${type}")
  endif()
  # An installed copy whose RUNPATH is not the one expected is replaced even
  # when it is newer than the build's, as install(TARGETS) does.
  install(CODE "
    set(_file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}/$<TARGET_FILE_NAME:${target}>\")
    if(EXISTS \"\${_file}\" AND NOT IS_SYMLINK \"\${_file}\")
      file(RPATH_CHECK FILE \"\${_file}\" RPATH \"${runpath}\")
    endif()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${folder}\" TYPE ${kind}
         FILES \"$<TARGET_FILE:${target}>\")
    file(RPATH_SET FILE \"\${_file}\" NEW_RPATH \"${runpath}\")
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" \"\${_file}\")
    endif()
  " COMPONENT ${A_COMPONENT})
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

