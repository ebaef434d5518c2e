# What `cmake --install` puts where.
#
# Linux: the tool in bin/; the module and the platform stand-ins it loads,
# and the time-lapse encoder modules the tool loads, in a private folder,
# lib/daubly/ (they are no public libraries, so neither the
# multiarch library folder nor the loader cache sees them); docs, examples,
# man page, completion and desktop files under share/. Every RUNPATH is
# relative to the object itself, so an installed tree works wherever it is
# moved.
#
# Windows: one folder, DaublyAcquire/, holding the module and the DLLs it
# imports, which a host's plug-in folder takes as it is.

if(WIN32)
  foreach(lib DaublyAcquire Quor HostSupport)
    if(TARGET ${lib})
      install(FILES $<TARGET_FILE:${lib}> DESTINATION ${DAUBLY_INSTALL_PLUGINDIR})
    endif()
  endforeach()
  return()
endif()

# A library another build made (the fuzz build's binding library) is not ours
# to install.
foreach(lib DaublyAcquire Quor HostSupport DaublyVideoWebp DaublyVideoFfmpeg)
  if(TARGET ${lib})
    get_target_property(imported ${lib} IMPORTED)
    if(NOT imported)
      daubly_install_binary(${lib} ${DAUBLY_INSTALL_PRIVATEDIR})
    endif()
  endif()
endforeach()

install(FILES README.md docs/document-formats.md docs/bad-input.md DESTINATION ${DAUBLY_INSTALL_DOCDIR})
install(DIRECTORY docs/images DESTINATION ${DAUBLY_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${DAUBLY_INSTALL_DOCDIR}/examples)

install(FILES integration/bash/daubly-render
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
install(FILES integration/desktop/daubly.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/mime/packages)
install(FILES integration/desktop/daubly.thumbnailer DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/thumbnailers)

# Each Debian package's documentation folder holds the copyright file and
# the compressed changelog (so does an installation into a prefix).
if(GZIP)
  set(_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(
    OUTPUT ${_changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND ${GZIP} -n -9 -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog > ${_changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
    VERBATIM)
  add_custom_target(daubly_changelog ALL DEPENDS ${_changelog})
  install(FILES packaging/debian/copyright ${_changelog} DESTINATION ${DAUBLY_INSTALL_DOCDIR})
  if(TARGET file-daubly)
    install(FILES packaging/debian/copyright ${_changelog}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/daubly-gimp COMPONENT gimp)
  endif()
endif()
