# `transfers` and the settling of background transfers after each command.
target_link_libraries(simdevice PRIVATE device_transfers)
