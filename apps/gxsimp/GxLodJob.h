#pragma once
// GxLodJob: the tool's main job: a chain of levels of detail of one model.
//
// run() decimates the model progressively with one GxDecimationSimplifier: the levels are
// taken from the finest to the coarsest target, so every level continues the collapses of
// the one before on the same loaded mesh. For each level it reports the target, the
// triangles and strips of the result, the time, and the symmetric Hausdorff and RMS
// distances between the input and the level (sampled; relative to the input's box
// diagonal) and the ray-cast quality of the level (GxRaySimpEvaluator: the share of rays
// along the worst axis direction on which both show the same colour; 1 = no difference). Each level can be written to a file named after the input and the level.
//
// A target so low that decimation leaves no triangles (a 12-triangle cube at 0.1) does not
// fail the run and is never written as an empty file: the level holds the coarsest
// non-empty result the decimation reaches instead (found by bisecting the triangle target,
// which reloads the mesh a few times) and is marked in the table.
//
// With an error bound set on the simplifier, a level stops before the first pinch that
// would pass it; the table then shows the level's error and marks it `bound`.
//
// Two modes: by default the assembly mode (GxAssemblyDecimationSimplifier): every level is a
// copy of the model's tree with each distinct shape decimated once against one shared
// budget of world triangles; setFlat(true) gives the flat result of GxDecimationSimplifier
// (a group of world-placed shapes, one per path). Files of the levels go through
// GxModelWriter, or GxGltfCompactWriter with quantized vertices (setQuantize).
// writeLodFile() writes one more file in which every distinct shape of the model is a
// level-of-detail switch: the input shape first, then its counterpart in every level
// (assembly mode only; levels keep the model's paths); a part that a level left out (only
// at target 0, or a shape without triangles of its own) has an empty group there, which the
// file writes as an empty level.
//
// setMethod(Method::Pro) decimates with GxVtkDecimateProSimplifier instead (vertex removal
// with mesh splitting, its own default settings); its levels are flat (the
// assembly options do not apply); everything else about the job is the same.
#include <cstdio>
#include <string>
#include <vector>

#include "decimate/GxAssemblyDecimationSimplifier.h"
#include "decimate/GxDecimationSimplifier.h"
#include "decimatepro/GxVtkDecimateProSimplifier.h"
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxNode.h"
#include "toolkit/GxShape.h"

struct GxLodLevel {
    float target = 0.0f;
    int triangles = 0;
    int strips = 0;
    double seconds = 0.0;
    bool measured = false;  // distances are known (a level without triangles has none)
    bool coarsestKept = false;  // the target left nothing: the coarsest non-empty result stands in
    bool stoppedOnBound = false;  // the error bound stopped the level above its target
    float error = -1.0f;  // largest geometric error of its pinches (relative); < 0: not tracked
    float hausdorffRelative = 0.0f;
    float rmsRelative = 0.0f;
    float quality = -1.0f;  // ray-cast quality against the input; < 0: not measured
    std::string file;
    GxAutoPtr<GxNode> node;
    // Assembly mode: every part's shape in the level, by part (null: the part left it).
    std::vector<GxAutoPtr<GxNode>> parts;

    // Takes the result of `other` (node, counts, error and parts) as this level's own.
    void takeResultOf(const GxLodLevel& other);
};

class GxLodJob {
public:
    // Targets in [0, 1]; returns false with a message for anything else.
    static bool parseLevels(const std::string& text, std::vector<float>& levels,
                            std::string& error);

    // Edge collapse with quadric costs (the default) or progressive vertex removal.
    enum class Method { Collapse, Pro };

    // The flat mode's simplifier and the assembly mode's; set both up alike.
    GxDecimationSimplifier& simplifier() { return m_simplifier; }
    GxAssemblyDecimationSimplifier& assemblySimplifier() { return m_assembly; }
    GxVtkDecimateProSimplifier& proSimplifier() { return m_pro; }
    // Progressive vertex removal gives flat levels.
    void setMethod(Method method) {
        m_method = method;
        if (method == Method::Pro) m_flat = true;
    }
    void setFlat(bool on) { m_flat = on; }
    bool flat() const { return m_flat; }
    void setOutput(const std::string& directory, const std::string& stem,
                   const std::string& extension);
    void setQuantize(bool on) { m_quantize = on; }
    void setMeasureDistance(bool on) { m_measure = on; }

    // After run(): writes DIRECTORY/STEM_lods.EXTENSION (glb or gltf), whose shapes are
    // level-of-detail switches with screen-coverage hints from the levels' distances.
    unsigned writeLodFile(const GxNode& model, const std::string& directory,
                          const std::string& stem, const std::string& extension);
    const std::string& lodFile() const { return m_lodFile; }

    // Decimates `model` to every level (sorted from finest to coarsest) and writes the
    // files when an output was set. Fails on the first error (recorded in GxErrorState).
    unsigned run(const GxNode& model, const std::vector<float>& levels);

    const std::vector<GxLodLevel>& levels() const { return m_levels; }
    int inputTriangles() const { return m_inputTriangles; }
    double loadSeconds() const { return m_loadSeconds; }
    void printTable(std::FILE* out) const;

private:
    unsigned decimate(const GxNode& model, float target, GxLodLevel& level);
    unsigned findCoarsestNonEmpty(const GxNode& model, int emptyBelow, GxLodLevel& level);
    unsigned measure(const GxNode& model, GxLodLevel& level);
    unsigned write(std::size_t index, GxLodLevel& level);
    unsigned writeFile(const GxNode& node, const std::string& file) const;
    static GxAutoPtr<GxNode> levelShape(const GxLodLevel& level, int part, const GxShape& shape);
    // Triangles of the last load, of which the complexity target is a fraction.
    long long loadedTriangles() const;

    GxDecimationSimplifier m_simplifier;
    GxAssemblyDecimationSimplifier m_assembly;
    GxVtkDecimateProSimplifier m_pro;
    Method m_method = Method::Collapse;
    bool m_flat = false;
    bool m_quantize = false;
    std::string m_lodFile;
    std::vector<GxLodLevel> m_levels;
    std::string m_directory, m_stem, m_extension;
    bool m_measure = true;
    std::vector<float> m_inputPositions;  // the input's triangles in world space, for the distances
    std::vector<int> m_inputIndices;
    int m_inputTriangles = 0;
    double m_loadSeconds = 0.0;
};
