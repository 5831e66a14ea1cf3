# Pixel services of our host: sources listed in PELLUX_HOST_PIXEL_SOURCES.
set(PELLUX_HOST_PIXEL_SOURCES "")
