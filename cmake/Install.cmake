# `cmake --install build --prefix DIR`: a working device under DIR. simdevice goes to DIR/bin;
# what it starts and loads goes, laid out as in the build tree's bin/, to
# DIR/${CALMORA_INSTALL_PROGRAMS_DIR}; the page of `serve` to DIR/${CALMORA_INSTALL_DATA_DIR}.
# Each program finds the others relative to itself (device::shippedPath), so the tree works from
# any working directory and wherever it is moved. `cpack -G DEB` in the build folder packages
# the same tree under /usr.

install(TARGETS simdevice RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS calmoraappv2 PebblenookExtension affirmation_service
  RUNTIME DESTINATION ${CALMORA_INSTALL_PROGRAMS_DIR})
# The modules processes load once they need them: drawing, background transfers, the live page.
install(TARGETS widgetkit_drawing device_transfer_curl simdevice_http
  LIBRARY DESTINATION ${CALMORA_INSTALL_PROGRAMS_DIR})
# The bundles beside their executables: the host app's script, the extension's Info.plist,
# string tables, pictures, font and the font's licence.
install(DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/calmoraappv2.app ${PEBBLENOOK_APPEX_DIR}
  DESTINATION ${CALMORA_INSTALL_PROGRAMS_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/simdevice/web/
  DESTINATION ${CALMORA_INSTALL_DATA_DIR}/simdevice-web)
# The project's licence beside the licence of the font it ships.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
  ${PEBBLENOOK_APPEX_DIR}/SentientVariable-OFL.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME calmora)
set(CPACK_PACKAGE_VENDOR "the Calmora authors")
set(CPACK_PACKAGE_CONTACT "the Calmora authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Calmora's host app and widget extension on a simulated iPhone (simdevice)")
set(CPACK_PACKAGE_DESCRIPTION
  "The native side of the Calmora wellbeing companion built for Linux: the host app \
calmoraappv2, the widget extension PebblenookExtension, and simdevice, which plays the \
phone's operating system (home screen, timelines, widget pictures, links, a live page).")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# Shared libraries from dpkg-shlibdeps (dpkg-dev); the fonts the widgets are drawn with by name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fontconfig, fonts-inter")
include(CPack)
