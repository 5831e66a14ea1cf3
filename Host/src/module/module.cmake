# Module loading and registration records: sources in PELLUX_HOST_MODULE_SOURCES, libraries in PELLUX_HOST_MODULE_LIBRARIES.
set(PELLUX_HOST_MODULE_SOURCES "")
set(PELLUX_HOST_MODULE_LIBRARIES "")
