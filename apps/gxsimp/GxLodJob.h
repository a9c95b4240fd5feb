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
// setMethod(Method::Pro) decimates with GxVtkDecimateProSimplifier instead (vertex removal
// with mesh splitting, its own default settings); everything else about the job is the same.
#include <cstdio>
#include <string>
#include <vector>

#include "decimate/GxDecimationSimplifier.h"
#include "decimatepro/GxVtkDecimateProSimplifier.h"
#include "toolkit/GxAutoPtr.h"
#include "toolkit/GxNode.h"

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
};

class GxLodJob {
public:
    // Targets in [0, 1]; returns false with a message for anything else.
    static bool parseLevels(const std::string& text, std::vector<float>& levels,
                            std::string& error);

    // Edge collapse with quadric costs (the default) or progressive vertex removal.
    enum class Method { Collapse, Pro };

    GxDecimationSimplifier& simplifier() { return m_simplifier; }
    GxVtkDecimateProSimplifier& proSimplifier() { return m_pro; }
    void setMethod(Method method) { m_method = method; }
    void setOutput(const std::string& directory, const std::string& stem,
                   const std::string& extension);
    void setMeasureDistance(bool on) { m_measure = on; }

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
    // Triangles the working mesh of the chosen method was loaded with.
    int importedTriangles() const;

    GxDecimationSimplifier m_simplifier;
    GxVtkDecimateProSimplifier m_pro;
    Method m_method = Method::Collapse;
    std::vector<GxLodLevel> m_levels;
    std::string m_directory, m_stem, m_extension;
    bool m_measure = true;
    std::vector<float> m_inputPositions;  // the input's triangles in world space, for the distances
    std::vector<int> m_inputIndices;
    int m_inputTriangles = 0;
    double m_loadSeconds = 0.0;
};
