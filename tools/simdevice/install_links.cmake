# `install` reads and writes the extension's Info.plist.
target_link_libraries(simdevice PRIVATE platform_bundle)
