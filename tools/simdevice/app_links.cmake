# The app commands speak the device channel of the UIKit stand-in, and need the host app and
# its script bundle built beside simdevice.
target_link_libraries(simdevice PRIVATE platform_uikit)
if(TARGET calmoraappv2)
  add_dependencies(simdevice calmoraappv2)
endif()
