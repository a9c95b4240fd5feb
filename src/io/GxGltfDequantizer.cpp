/*
 * Turns a glTF file that uses KHR_mesh_quantization into an in-memory .glb whose mesh attributes
 * are plain floats, so that it can be loaded without that extension. jsonOf first gives a quick
 * substring test of the JSON text, and only files that mention the extension are loaded with
 * tinygltf. prepare then passes each attribute accessor of each primitive to toFloat, which
 * decodes every component through componentValue and appends the floats to buffer 0. The extension
 * name is then removed from both lists and the model is written back as binary glTF. Read failures
 * are reported through GxErrorState under the reader's class name.
 */
#include "io/GxGltfDequantizer.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "io/GxIoText.h"
#include "toolkit/GxErrorState.h"

namespace {

constexpr const char* kClass = "GxModelReader";
constexpr const char* kExtension = "KHR_mesh_quantization";

// The JSON text of a .gltf or a .glb (its first chunk); empty when it cannot be read.
std::string jsonOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    // A .glb begins with a 12-byte file header followed by the 8-byte header of its first chunk,
    // so 20 bytes hold that chunk's length at offset 12.
    char header[20] = {};
    in.read(header, sizeof header);
    if (in.gcount() == sizeof header && std::memcmp(header, "glTF", 4) == 0) {
        std::uint32_t length = 0;
        std::memcpy(&length, header + 12, 4);
        // The read is capped at 64 MiB (64 << 20 bytes), and a short read trims the string to the
        // bytes actually read.
        std::string json(std::min<std::uint32_t>(length, 64u << 20), '\0');
        in.read(&json[0], std::streamsize(json.size()));
        json.resize(std::size_t(in.gcount()));
        return json;
    }
    // Anything else, such as a .gltf or a file under 20 bytes, is read whole after the failed
    // read's stream state is cleared.
    in.clear();
    in.seekg(0);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Normalized integers map to [0, 1] or [-1, 1]. The signed ones are clamped because their most
// negative value falls below -1 (for example -128 / 127 ≈ -1.008), while unsigned byte 255 gives
// 1.0. memcpy allows unaligned reads.
double componentValue(const unsigned char* p, int componentType, bool normalized) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
            const double v = *reinterpret_cast<const std::int8_t*>(p);
            return normalized ? std::max(v / 127.0, -1.0) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return normalized ? *p / 255.0 : *p;
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? std::max(v / 32767.0, -1.0) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? v / 65535.0 : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        // Any other component type is read as a 4-byte float.
        default: {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

// Rewrites accessor `a` as tightly packed floats at the end of buffer 0.
bool toFloat(tinygltf::Model& model, int a, bool bounds) {
    tinygltf::Accessor& acc = model.accessors[std::size_t(a)];
    // Accessors that are already float, sparse accessors and accessors without a valid view are
    // left as they are and count as success.
    if (acc.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT || acc.sparse.isSparse ||
        acc.bufferView < 0 || acc.bufferView >= int(model.bufferViews.size()))
        return true;
    const tinygltf::BufferView& view = model.bufferViews[std::size_t(acc.bufferView)];
    if (view.buffer < 0 || view.buffer >= int(model.buffers.size())) return false;
    const std::vector<unsigned char>& data = model.buffers[std::size_t(view.buffer)].data;
    const int components = tinygltf::GetNumComponentsInType(std::uint32_t(acc.type));
    const int size = tinygltf::GetComponentSizeInBytes(std::uint32_t(acc.componentType));
    if (components <= 0 || size <= 0) return false;
    const std::size_t element = std::size_t(components * size);
    // A byteStride of 0 means the elements are tightly packed.
    const std::size_t stride = view.byteStride ? view.byteStride : element;
    // Offsets and counts come from the file: checked without sums or products that could
    // wrap around.
    if (view.byteOffset > data.size() || acc.byteOffset > data.size() - view.byteOffset)
        return false;
    const std::size_t start = view.byteOffset + acc.byteOffset;
    const std::size_t room = data.size() - start;
    // This means start + (count - 1) * stride + element <= size. With room 100, element 6 and
    // stride 8, (100 - 6) / 8 = 11, so at most 12 elements fit, and the last one ends at byte 94.
    if (acc.count > 0 && (element > room || acc.count - 1 > (room - element) / stride))
        return false;
    std::vector<float> values(acc.count * std::size_t(components));
    std::vector<double> lo(std::size_t(components), 1e300), hi(std::size_t(components), -1e300);
    for (std::size_t i = 0; i < acc.count; ++i)
        for (int k = 0; k < components; ++k) {
            const double v = componentValue(&data[start + i * stride + std::size_t(k * size)],
                                            acc.componentType, acc.normalized);
            values[i * std::size_t(components) + std::size_t(k)] = float(v);
            // Bounds are taken from the float-rounded values, so they match the stored data
            // exactly.
            lo[std::size_t(k)] = std::min(lo[std::size_t(k)], double(float(v)));
            hi[std::size_t(k)] = std::max(hi[std::size_t(k)], double(float(v)));
        }
    if (model.buffers.empty()) model.buffers.resize(1);
    std::vector<unsigned char>& out = model.buffers[0].data;
    // Buffer 0 is padded to a multiple of 4 so that the float view starts aligned; for example, 10
    // bytes become 12.
    out.resize((out.size() + 3) & ~std::size_t(3), 0);
    tinygltf::BufferView fresh;
    fresh.buffer = 0;
    fresh.byteOffset = out.size();
    fresh.byteLength = values.size() * sizeof(float);
    fresh.target = TINYGLTF_TARGET_ARRAY_BUFFER;
    const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
    out.insert(out.end(), bytes, bytes + fresh.byteLength);
    model.bufferViews.push_back(fresh);
    // The accessor moves to the new stride-less view. Its old view and bytes stay in their buffer.
    acc.bufferView = int(model.bufferViews.size()) - 1;
    acc.byteOffset = 0;
    acc.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    acc.normalized = false;
    // Min and max are set only when asked (for positions) and only for a non-empty accessor, whose
    // lo and hi would otherwise keep their sentinels.
    if (bounds && acc.count > 0) {
        acc.minValues = lo;
        acc.maxValues = hi;
    }
    return true;
}

void dropName(std::vector<std::string>& names) {
    names.erase(std::remove(names.begin(), names.end(), kExtension), names.end());
}

}  // namespace

unsigned GxGltfDequantizer::prepare(const std::string& path, std::vector<unsigned char>& glb) {
    glb.clear();
    const std::string ext = gxLowerExtension(path);
    if (ext != ".glb" && ext != ".gltf") return 1;
    // A file that never mentions the extension skips the full load and leaves glb empty.
    if (jsonOf(path).find(kExtension) == std::string::npos) return 1;
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    std::string err, warn;
    const bool binary = ext == ".glb";
    const bool loaded = binary ? loader.LoadBinaryFromFile(&model, &err, &warn, path)
                               : loader.LoadASCIIFromFile(&model, &err, &warn, path);
    if (!loaded)
        return GxErrorState::fail(kClass, "read", "cannot read '" + path + "': " + gxOneLine(err),
                                  1);
    // A buffer the file declares but does not fill (a .glb's BIN chunk) stays as it is.
    std::set<int> done;
    for (const tinygltf::Mesh& mesh : model.meshes)
        for (const tinygltf::Primitive& prim : mesh.primitives)
            for (const auto& [name, accessor] : prim.attributes) {
                if (accessor < 0 || accessor >= int(model.accessors.size()) ||
                    !done.insert(accessor).second)
                    continue;
                // Only POSITION asks for new bounds.
                if (!toFloat(model, accessor, name == "POSITION"))
                    return GxErrorState::fail(kClass, "read",
                                              "cannot read '" + path + "': attribute " + name +
                                                  " lies outside its buffer",
                                              1);
            }
    // With the name gone from both lists, a loader without the extension accepts the copy.
    dropName(model.extensionsRequired);
    dropName(model.extensionsUsed);
    // The copy is read from memory as a .glb, whose first buffer is its binary chunk: a
    // buffer 0 that came from a data URI or a file beside the .gltf goes into the chunk.
    if (!model.buffers.empty()) model.buffers[0].uri.clear();
    std::ostringstream out;
    // The flags ask for compact JSON written as a binary .glb.
    if (!loader.WriteGltfSceneToStream(&model, out, false, true))
        return GxErrorState::fail(kClass, "read", "cannot read '" + path + "': conversion failed",
                                  1);
    const std::string bytes = out.str();
    // glb is filled only here, after every step has succeeded.
    glb.assign(bytes.begin(), bytes.end());
    return 1;
}
