// Compiles only where PELLUX_LAYER_HEADER lies within reach of the part of
// the tool it is built against (see the layering tests in CMakeLists.txt).
#include PELLUX_LAYER_HEADER
