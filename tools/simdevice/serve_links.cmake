# `serve`: cpp-httplib, and the page's files served from the project's web folder.
pkg_check_modules(SIMDEVICE_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(simdevice PRIVATE PkgConfig::SIMDEVICE_HTTPLIB)
target_compile_definitions(simdevice PRIVATE
  SIMDEVICE_WEB_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/web")
