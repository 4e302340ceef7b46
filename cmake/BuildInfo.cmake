# The project's version and the install's layout, as a generated header (calmora/build_info.h
# through the target calmora_build_info): `simdevice --version` prints the version, and
# device::shippedPath finds an installed program's companions relative to the program.
include(GNUInstallDirs)

# An install keeps the program a person runs in bin/; the programs and bundles it starts and
# loads (the host app, the widget extension, their bundles, the modules, the development
# service) side by side in one private folder, as the build tree keeps them in bin/; and the
# page of `serve` with the data.
set(CALMORA_INSTALL_PROGRAMS_DIR lib/calmora)
set(CALMORA_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/calmora)
file(RELATIVE_PATH CALMORA_PROGRAMS_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${CALMORA_INSTALL_PROGRAMS_DIR})
file(RELATIVE_PATH CALMORA_DATA_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${CALMORA_INSTALL_DATA_DIR})

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_info.h.in
  ${CMAKE_BINARY_DIR}/generated/calmora/build_info.h @ONLY)
add_library(calmora_build_info INTERFACE)
target_include_directories(calmora_build_info INTERFACE ${CMAKE_BINARY_DIR}/generated)
