# Include roots that enforce the layering: host -> document -> brush -> paint
# -> graphics, the platform stand-ins beside them, and the protocol folders
# (protocol/host, protocol/quor) as leaves both sides use.
#
# Every target includes by paths from the project root ("src/paint/..."),
# but no target sees the project root itself. Each library gets a root of
# its own in the build tree that holds links to its own folders only, and
# hands it on PUBLIC (or INTERFACE) to what links it. A file can therefore
# include only the folders of the targets it links: an include across the
# rule (paint including brush, a reader including the host protocol, the
# stand-ins including plug-in headers) does not compile.
# tests/layering checks that it does not.

# daubly_include_root(<target> <PUBLIC|INTERFACE|PRIVATE> <folder>...)
# Folders are relative to the project root.
function(daubly_include_root target scope)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  foreach(folder ${ARGN})
    set(link ${root}/${folder})
    if(NOT IS_SYMLINK ${link})
      get_filename_component(parent ${link} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}>)
endfunction()

# Fails the configure step when a target of the project puts the project
# root itself on its include path, which would see every folder again.
function(daubly_check_include_roots)
  set(dirs ${PROJECT_SOURCE_DIR})
  set(offenders)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      set(props INTERFACE_INCLUDE_DIRECTORIES)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        list(APPEND props INCLUDE_DIRECTORIES)
      endif()
      foreach(p ${props})
        get_target_property(includes ${t} ${p})
        if(includes)
          foreach(i ${includes})
            string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" i "${i}")
            string(REGEX REPLACE "/$" "" i "${i}")
            if(i STREQUAL PROJECT_SOURCE_DIR)
              list(APPEND offenders ${t})
            endif()
          endforeach()
        endif()
      endforeach()
    endforeach()
  endwhile()
  if(offenders)
    list(REMOVE_DUPLICATES offenders)
    message(FATAL_ERROR "These targets include from the project root, which bypasses the "
                        "layering (cmake/DaublyLayering.cmake): ${offenders}. Give each its own "
                        "root with daubly_include_root() and link what it may use.")
  endif()
endfunction()
