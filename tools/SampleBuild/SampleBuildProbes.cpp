// ".probe.json" -> ".probe": a scene's light probes, with the cells between them computed here.
#include "SampleBuildRules.h"

#include "GameEngine/render/LightProbeData.h"

#include <yajl/yajl_tree.h>

#include <array>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// A JSON array of `count` numbers.
bool ReadNumbers(yajl_val value, float* out, size_t count, const std::string& what, std::string& error) {
    // Needs an array of exactly count numbers; null from an absent member fails the same way.
    // Entries before a bad one have already been stored in out by then, so callers drop out on
    // false.
    if (!value || !YAJL_IS_ARRAY(value) || value->u.array.len != count) {
        error = what + ": an array of " + std::to_string(count) + " numbers was expected";
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        yajl_val v = value->u.array.values[i];
        if (!YAJL_IS_NUMBER(v)) {
            error = what + ": an array of " + std::to_string(count) + " numbers was expected";
            return false;
        }
        out[i] = float(YAJL_GET_DOUBLE(v));
    }
    return true;
}

// Combines lookup and type check: null means that error has been set, so the callers just return.
yajl_val ArrayMember(yajl_val object, const char* name, std::string& error) {
    yajl_val value = SampleJsonMember(object, name);
    if (!value || !YAJL_IS_ARRAY(value)) error = std::string(name) + ": an array was expected";
    return value && YAJL_IS_ARRAY(value) ? value : nullptr;
}

} // namespace

// Reads all probes first, then the quadruples of probe numbers, then lets the set work out its
// cells and writes them. Both "probes" and "tetrahedra" must be present as arrays before anything
// is built.
bool BuildLightProbeFile(const std::string& source, const std::string& output, std::string& error) {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        error = "cannot be read";
        return false;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    SampleJsonTree tree = ParseSampleJson(buffer.str(), error);
    if (!tree) return false;
    if (!YAJL_IS_OBJECT(tree.get())) {
        error = "the top level must be an object";
        return false;
    }
    yajl_val probes = ArrayMember(tree.get(), "probes", error);
    if (!probes) return false;
    yajl_val cells = ArrayMember(tree.get(), "tetrahedra", error);
    if (!cells) return false;

    LightProbeData set;
    set.mName = std::filesystem::path(output).filename().string().c_str();
    for (size_t i = 0; i < probes->u.array.len; ++i) {
        yajl_val probe = probes->u.array.values[i];
        const std::string where = "probe " + std::to_string(i);
        float position[3];
        LightProbeData::ProbeSH sh;
        float channels[3][9];
        if (!YAJL_IS_OBJECT(probe)) {
            error = where + ": an object was expected";
            return false;
        }
        // The four reads stop at the first bad list, whose colour is then named in the message.
        // Nine numbers per colour are required, one for each coefficient copied below.
        if (!ReadNumbers(SampleJsonMember(probe, "position"), position, 3, where + " position", error) ||
            !ReadNumbers(SampleJsonMember(probe, "red"), channels[0], 9, where + " red", error) ||
            !ReadNumbers(SampleJsonMember(probe, "green"), channels[1], 9, where + " green", error) ||
            !ReadNumbers(SampleJsonMember(probe, "blue"), channels[2], 9, where + " blue", error))
            return false;
        for (int32_t k = 0; k < 9; ++k) {
            sh.mRed[k] = channels[0][k];
            sh.mGreen[k] = channels[1][k];
            sh.mBlue[k] = channels[2][k];
        }
        // The three arrays grow by one entry per probe, so one index means the same probe in each
        // of them. The tetrahedra name probes by that index, counted from 0 in source order.
        set.mVertices.Push(Vector3(position[0], position[1], position[2]));
        set.mHullRays.Push(Vector3(0.0f, 0.0f, 0.0f)); // no outer cells: every hull probe's ray is unused
        set.mProbeSH.Push(sh);
    }
    std::vector<std::array<int32_t, 4>> quadruples;
    for (size_t i = 0; i < cells->u.array.len; ++i) {
        float indices[4];
        if (!ReadNumbers(cells->u.array.values[i], indices, 4, "tetrahedron " + std::to_string(i), error)) return false;
        std::array<int32_t, 4> quadruple;
        for (int32_t j = 0; j < 4; ++j) {
            // JSON numbers come through as floats, so a fraction is caught by comparing with the
            // cut value: 2.5 becomes 2 and differs, 2.0 stays equal.
            if (indices[j] != float(int32_t(indices[j]))) {
                error = "tetrahedron " + std::to_string(i) + ": probe numbers must be whole";
                return false;
            }
            quadruple[size_t(j)] = int32_t(indices[j]);
        }
        quadruples.push_back(quadruple);
    }
    std::string why;
    // Called once with the full list, after the probes that the quadruples number are in place. A
    // refusal gives its reason through why, which is put behind the member's name.
    if (!set.SetInnerCells(quadruples, &why)) {
        error = "tetrahedra: " + why;
        return false;
    }
    const std::vector<uint8_t> bytes = set.WriteBytes();
    if (bytes.empty()) {
        error = "light probes could not be written";
        return false;
    }
    return ReplaceOutput(
        output, reinterpret_cast<const char*>(bytes.data()), bytes.size(), "light probes",
        [](const std::string& fresh) {
            // Loads the fresh file back from disk. It must parse and contain at least one
            // tetrahedron, so a set whose cells were lost does not replace the output.
            std::ifstream file(fresh, std::ios::binary);
            const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            LightProbeData read;
            return read.ReadBytes(stored.data(), stored.size(), "hill.probe") && !read.mTetrahedra.IsEmpty();
        },
        "the written light probes do not read back", error);
}
