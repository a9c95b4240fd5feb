// The tinygltf library compiled into gxio: the packaged shared library does not match its
// own header's class layout, so gxio builds the implementation itself (JSON through
// nlohmann-json; no image decoding or encoding, no external images: only geometry, nodes and
// materials are read and written).
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
