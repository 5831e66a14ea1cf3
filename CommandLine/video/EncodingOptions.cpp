/*
 * Turns a codec value into a fixed lowercase name, a string literal that callers read and need not
 * free.
 */
#include "EncodingOptions.h"

namespace pellux::cli {

const char* codecName(Codec codec) {
    switch (codec) {
        case Codec::H264:
            return "h264";
        case Codec::H265:
            return "h265";
        case Codec::ProRes:
            return "prores";
        case Codec::FFV1:
            return "ffv1";
    }
    return "";
}

}  // namespace pellux::cli
