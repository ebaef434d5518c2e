# The packages, made by CPack from the install rules: a Debian package of
# everything that `cmake --install` puts under /usr (`make package`, or
# `cpack -G DEB` in the build tree), and on Windows a zip of the plug-in
# folder (`cpack -G ZIP`). Whatever a folder installs goes into them; a new
# part of the package needs only its install rule here or in its folder.

set(CPACK_PACKAGE_NAME daubly)
set(CPACK_PACKAGE_VENDOR "Daubly Acquire developers")
set(CPACK_PACKAGE_CONTACT "Daubly Acquire developers <daubly@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Render Daubly finger paintings to images")
set(CPACK_PACKAGE_DESCRIPTION "Replays paintings made with the Daubly finger-painting app, binary\n\
or text documents, in its own wet-paint engine. daubly-render writes them\n\
as PNG, TIFF, PAM or SVG, or as time-lapse videos of their making; a\n\
gdk-pixbuf loader, MIME types and a thumbnailer let image viewers and file\n\
managers show them, and a GIMP plug-in opens them in GIMP at the size and\n\
precision asked for.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/out/" "/\\\\.git/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  # The zip holds the plug-in folder itself.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Dependencies from the libraries the binaries link; the private folder
  # holds our own, which no other package provides.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
  # shared-mime-info and gdk-pixbuf update their caches by file triggers on
  # the folders the package installs into; the package need not run them.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info")
endif()

include(CPack)
