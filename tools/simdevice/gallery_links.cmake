add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/gallery ${CMAKE_CURRENT_BINARY_DIR}/gallery)
target_link_libraries(simdevice PRIVATE simdevice_gallery platform_swiftui)
