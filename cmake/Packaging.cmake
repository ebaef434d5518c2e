# The packages, made by CPack from the install rules: on Linux the Debian
# packages (`make package`, or `cpack -G DEB` in the build tree), one per
# install component: daubly, everything that `cmake --install` puts under
# /usr but the GIMP plug-in, and daubly-gimp, the plug-in, so that the tool
# does not pull in GIMP. On Windows a zip of the plug-in folder
# (`cpack -G ZIP`). A new part of a package needs only its install rule,
# here or in its folder; a rule without a component goes into daubly.

set(CPACK_PACKAGE_NAME daubly)
set(CPACK_PACKAGE_VENDOR "Daubly Acquire developers")
set(CPACK_PACKAGE_CONTACT "Daubly Acquire developers <daubly@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/out/" "/\\\\.git/")

if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Render Daubly finger paintings to images")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  # The zip holds the plug-in folder itself.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL daubly)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Dependencies from the libraries the binaries link; the private folder
  # holds our own, which no other package provides.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
  # A component that depends on another depends on its package of the same
  # version.
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

  # The first line of a description is the package's summary.
  set(CPACK_DEBIAN_DAUBLY_PACKAGE_NAME daubly)
  set(CPACK_DEBIAN_DAUBLY_DESCRIPTION "Render Daubly finger paintings to images\n\
Replays paintings made with the Daubly finger-painting app, binary\n\
or text documents, in its own wet-paint engine. daubly-render writes them\n\
as PNG, TIFF, PAM or SVG, or as time-lapse videos of their making; a\n\
gdk-pixbuf loader, MIME types and a thumbnailer let image viewers and file\n\
managers show them. The GIMP plug-in is in daubly-gimp.")
  # shared-mime-info and gdk-pixbuf update their caches by file triggers on
  # the folders the package installs into; the package need not run them.
  set(CPACK_DEBIAN_DAUBLY_PACKAGE_RECOMMENDS "shared-mime-info")
  # The libraries in lib/daubly/ would make CPack call ldconfig after
  # installing and removing, for nothing: they are private, found through
  # RUNPATH. Maintainer scripts of our own replace the ones it writes.
  set(CPACK_DEBIAN_DAUBLY_PACKAGE_CONTROL_EXTRA
      ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  if(TARGET file-daubly)
    list(APPEND CPACK_COMPONENTS_ALL gimp)
    set(CPACK_DEBIAN_GIMP_PACKAGE_NAME daubly-gimp)
    set(CPACK_DEBIAN_GIMP_DESCRIPTION "Open Daubly finger paintings in GIMP\n\
A GIMP 2.10 file-load plug-in that opens paintings made with the Daubly\n\
finger-painting app, binary or text documents, as images of one layer at\n\
the size and precision (8-bit, 16-bit or 32-bit float) asked for, from\n\
File > Open or from scripts. It replays them with the module of the\n\
daubly package.")
  endif()
endif()

include(CPack)
if(NOT WIN32 AND TARGET file-daubly)
  cpack_add_component(gimp DEPENDS daubly)
endif()
