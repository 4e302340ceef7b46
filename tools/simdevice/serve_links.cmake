# `serve`: the HTTP server module (loaded when serving), and the page's files served from the
# project's web folder.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/http ${CMAKE_CURRENT_BINARY_DIR}/http)
target_sources(simdevice PRIVATE ${CMAKE_CURRENT_LIST_DIR}/http/http_server.cc)
add_dependencies(simdevice simdevice_http)
target_compile_definitions(simdevice PRIVATE
  SIMDEVICE_WEB_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/web")
