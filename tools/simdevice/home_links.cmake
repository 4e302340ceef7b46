# `home`, `time`, `tap` and `run` drive the timeline service library.
target_link_libraries(simdevice PRIVATE timeline_service)
