# Pixel services of our host: worlds, sampling, colour conversion and the
# threaded pixel iterator. Host/src is the include root ("pixels/WorldOperations.h").
set(PELLUX_HOST_PIXEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/PixelIterator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sampling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorldOperations.cpp
)
