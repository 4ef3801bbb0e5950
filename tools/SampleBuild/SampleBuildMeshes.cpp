// The mesh rule of the project tool: "<name>.obj" (with the ".mtl" files it names) and an optional
// "<name>.mesh.json" beside it become "<name>.d3dmesh", written by the engine's mesh writer.

#include "SampleBuildRules.h"

#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/D3DMeshBuilder.h"

#include <tiny_obj_loader.h>
#include <yajl/yajl_tree.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>
#include <vector>

namespace {

// One set of values for the whole mesh: each material that has triangles gets the same blend,
// sidedness and specular power.
struct MeshSettings {
    // A position in kBlendNames, 0 to 10; 0 is "Normal".
    int32_t mAlphaMode = 0;
    bool mbDoubleSided = false;
    float mSpecularPower = 0.0f;
    std::string mSkeleton;          // a ".skl.json" beside the mesh: the mesh is skinned by its bones
    std::vector<std::string> mBones; // the bones that may take vertices; empty: all of them
};

// A bone of the skeleton source at rest, in the skeleton's space.
struct RestBone {
    std::string mName;
    Vector3 mPosition;
};

// The sidecar: {"blend": "Normal" | "Alpha" | ... or 0..10, "doubleSided": bool, "specularPower": number}. A
// missing sidecar keeps the defaults.
bool ReadSettings(const std::string& path, MeshSettings& settings, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    char message[256] = {};
    SampleJsonTree tree(
        yajl_tree_parse(buffer.str().c_str(), message, sizeof(message)));
    const std::string where = std::filesystem::path(path).filename().string();
    // For valid JSON of another kind, such as a list, the parser leaves no message, and the error
    // then ends without a reason.
    if (!tree || !YAJL_IS_OBJECT(tree.get())) {
        error = where + ": not a JSON object" + (message[0] ? std::string(": ") + message : std::string());
        return false;
    }
    // The position of a name is the number stored in mAlphaMode: "Add" is 5, "Multiply" is 6.
    // Changing the order changes what the names mean, and a new name also needs the two limits of
    // 10 below raised.
    static const char* const kBlendNames[] = {"Normal",   "Alpha",          "Alpha Alpha Test", "Alpha Test",
                                              "Inverse Alpha Test", "Add",  "Multiply",         "Inverse Multiply",
                                              "Alpha Add", "Alpha Subtract", "Alpha Inverse Alpha Test"};
    const auto* object = &tree.get()->u.object;
    for (size_t i = 0; i < object->len; ++i) {
        const std::string key = object->keys[i];
        yajl_val value = object->values[i];
        // Stays false unless the branch of the key accepts the value, so the bad values share one
        // error below.
        bool ok = false;
        if (key == "blend") {
            if (YAJL_IS_INTEGER(value) && YAJL_GET_INTEGER(value) >= 0 && YAJL_GET_INTEGER(value) <= 10) {
                settings.mAlphaMode = int32_t(YAJL_GET_INTEGER(value));
                ok = true;
            }
            // Skipped when a number was already accepted. The names must match exactly; "add"
            // matches none and is refused.
            for (int32_t m = 0; !ok && YAJL_IS_STRING(value) && m <= 10; ++m)
                if (std::strcmp(YAJL_GET_STRING(value), kBlendNames[m]) == 0) settings.mAlphaMode = m, ok = true;
        } else if (key == "doubleSided") {
            ok = YAJL_IS_TRUE(value) || YAJL_IS_FALSE(value);
            settings.mbDoubleSided = YAJL_IS_TRUE(value);
        } else if (key == "skeleton") {
            ok = YAJL_IS_STRING(value) && YAJL_GET_STRING(value)[0] != 0;
            if (ok) settings.mSkeleton = YAJL_GET_STRING(value);
        } else if (key == "bones") {
            // An empty list is refused, because an empty mBones already means all the bones.
            ok = YAJL_IS_ARRAY(value) && value->u.array.len > 0;
            for (size_t b = 0; ok && b < value->u.array.len; ++b) {
                ok = YAJL_IS_STRING(value->u.array.values[b]);
                if (ok) settings.mBones.push_back(YAJL_GET_STRING(value->u.array.values[b]));
            }
        } else if (key == "specularPower") {
            // Infinite and negative powers are refused.
            ok = YAJL_IS_NUMBER(value) && std::isfinite(YAJL_GET_DOUBLE(value)) && YAJL_GET_DOUBLE(value) >= 0;
            if (ok) settings.mSpecularPower = float(YAJL_GET_DOUBLE(value));
        } else {
            // Refusing unknown keys makes a mistyped setting an error and not a silent default.
            error = where + ": unknown setting \"" + key + "\"";
            return false;
        }
        if (!ok) {
            error = where + ": bad value of \"" + key + "\"";
            return false;
        }
    }
    return true;
}

// The bones of a skeleton source at rest: each bone's position and rotation after its parent's. Only the
// members the mesh needs are read; the skeleton rule checks the rest of the file.
bool ReadRestBones(const std::string& path, std::vector<RestBone>& bones, std::string& error) {
    const std::string where = std::filesystem::path(path).filename().string();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the skeleton \"" + where + "\"";
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    char message[256] = {};
    SampleJsonTree tree(
        yajl_tree_parse(buffer.str().c_str(), message, sizeof(message)));
    // A path for yajl_tree_get is a list of keys ended by a null pointer. The call returns null if
    // the member is missing or has another type than the one asked for.
    const char* path_[] = {"bones", nullptr};
    yajl_val list = tree ? yajl_tree_get(tree.get(), path_, yajl_t_array) : nullptr;
    if (!list) {
        error = where + ": no \"bones\" list";
        return false;
    }
    // The bones seen so far, by name, with rotation and position already in the skeleton's space.
    std::map<std::string, std::pair<Quaternion, Vector3>> placed;
    for (size_t i = 0; i < list->u.array.len; ++i) {
        yajl_val bone = list->u.array.values[i];
        const char* nameKey[] = {"name", nullptr};
        const char* parentKey[] = {"parent", nullptr};
        const char* posKey[] = {"pos", nullptr};
        const char* rotKey[] = {"rot", nullptr};
        yajl_val name = yajl_tree_get(bone, nameKey, yajl_t_string);
        if (!name) {
            error = where + ": a bone without a name";
            return false;
        }
        // An absent member leaves the defaults in place and succeeds; an array of the wrong length
        // or with an element that is not a number fails.
        auto floats = [&](const char** key, float* out, size_t count) {
            yajl_val value = yajl_tree_get(bone, key, yajl_t_array);
            if (!value) return true;
            if (value->u.array.len != count) return false;
            for (size_t k = 0; k < count; ++k) {
                if (!YAJL_IS_NUMBER(value->u.array.values[k])) return false;
                out[k] = float(YAJL_GET_DOUBLE(value->u.array.values[k]));
            }
            return true;
        };
        // The defaults are no offset and the identity rotation, with w last.
        float pos[3] = {0, 0, 0}, rot[4] = {0, 0, 0, 1};
        if (!floats(posKey, pos, 3) || !floats(rotKey, rot, 4)) {
            error = where + ": bone \"" + YAJL_GET_STRING(name) + "\" has a bad pos or rot";
            return false;
        }
        Quaternion rotation(rot[0], rot[1], rot[2], rot[3]);
        Vector3 position(pos[0], pos[1], pos[2]);
        // A bone without a parent skips this, as its values are in the skeleton's space already.
        if (yajl_val parent = yajl_tree_get(bone, parentKey, yajl_t_string)) {
            auto found = placed.find(YAJL_GET_STRING(parent));
            // Holds only bones from earlier in the list, so a parent must stand before its
            // children.
            if (found == placed.end()) {
                error = where + ": bone \"" + YAJL_GET_STRING(name) + "\" comes before its parent";
                return false;
            }
            // The parent's rotation turns the offset before the parent's position is added. With
            // an unrotated parent at (0, 1, 0), an offset of (0, 2, 0) ends at (0, 3, 0). One step
            // is enough at any depth because the parent's entry already includes its own parents.
            position = found->second.first.Rotate(position) + found->second.second;
            // The parent's rotation stands on the left, so the bone's own rotation is applied
            // first.
            rotation = found->second.first * rotation;
        }
        placed[YAJL_GET_STRING(name)] = {rotation, position};
        bones.push_back({YAJL_GET_STRING(name), position});
    }
    return true;
}

// Each vertex follows the nearest of the chosen bones at rest, wholly.
bool SkinToNearestBones(const std::string& folder, const MeshSettings& settings, std::vector<MeshSourceVertex>& vertices,
                        std::vector<Symbol>& names, std::string& error) {
    // Reads the bones, narrows them to the chosen ones, lists their names and then gives each
    // vertex one bone. The number stored in a vertex is a position in the names list, so both
    // follow the order of the chosen bones.
    std::vector<RestBone> all;
    if (!ReadRestBones((std::filesystem::path(folder) / settings.mSkeleton).string(), all, error)) return false;
    std::vector<RestBone> chosen;
    // Without a choice the order is that of the skeleton file; otherwise it is the order in which
    // the settings name the bones.
    if (settings.mBones.empty()) chosen = all;
    for (const std::string& wanted : settings.mBones) {
        auto found = std::find_if(all.begin(), all.end(), [&](const RestBone& b) { return b.mName == wanted; });
        if (found == all.end()) {
            error = "the skeleton has no bone \"" + wanted + "\"";
            return false;
        }
        chosen.push_back(*found);
    }
    // Also covers a skeleton with no bones at all. The upper limit keeps the bone number within
    // the byte it is stored in below.
    if (chosen.empty() || chosen.size() > size_t(kMaxMeshSkinningBones)) {
        error = "a skinned mesh takes 1 to 64 bones";
        return false;
    }
    for (const RestBone& bone : chosen) names.push_back(Symbol(bone.mName.c_str()));
    for (MeshSourceVertex& vertex : vertices) {
        size_t nearest = 0;
        // Close to the largest float, so that the first bone at any ordinary distance replaces it.
        float best = 3.4e38f;
        for (size_t b = 0; b < chosen.size(); ++b) {
            const Vector3 d = vertex.mPosition - chosen[b].mPosition;
            // The squared distance orders the bones just as the true one would, without a root.
            // For a vertex at height 0.5 and bones at 0 and 2 it gives 0.25 and 2.25, so the first
            // bone wins.
            const float distance = d.x * d.x + d.y * d.y + d.z * d.z;
            // Being strictly less, a tie stays with the bone that comes first in the list.
            if (distance < best) best = distance, nearest = b;
        }
        // Just the first slot is set, with the full weight, so the vertex moves rigidly with its
        // bone.
        vertex.mBones[0] = uint8_t(nearest);
        vertex.mWeights[0] = 1.0f;
    }
    return true;
}

// "grass.png" or "textures/grass.png" as the engine names the built texture: "grass.d3dtx".
String TextureName(const std::string& file) {
    // Without this a material with no texture would get the name ".d3dtx".
    if (file.empty()) return String();
    std::filesystem::path name = std::filesystem::path(file).filename();
    // Only the last extension is replaced: "wall.old.png" gives "wall.old.d3dtx".
    name.replace_extension(".d3dtx");
    return String(name.string().c_str());
}

// A normal component to a ten-thousandth: the two halves of a flat quad give the same key.
uint32_t Quantized(float v) { return uint32_t(int32_t(std::lround(v * 10000.0f))); }

// What the stored file must show when loaded again, taken from the mesh that was built.
struct ReadBackFacts {
    int32_t mVertices = 0;
    int32_t mSets = 0;
    uint32_t mFlags = 0;
};

// The facts are compared only after the load succeeded, since an unloaded mesh has nothing to
// compare.
bool ReadsBack(const std::string& path, const ReadBackFacts& facts) {
    D3DMesh mesh;
    return ReadStoredFile(path, &mesh, TypeDescriptionOf<D3DMesh>()) && mesh.GetVertexCount() == facts.mVertices &&
           mesh.mTriangleSets.GetSize() == facts.mSets && mesh.mFlags.Bits() == facts.mFlags;
}

} // namespace

// Reads the settings and the OBJ file, merges equal face corners into shared vertices, sorts the
// triangles by material and builds the static mesh. Skinning is added if the settings name a
// skeleton. The result is written to memory, and the output is replaced last, so an earlier error
// leaves it alone.
bool BuildMeshFile(const std::string& source, const std::string& output, std::string& error) {
    MeshSettings settings;
    // Cuts the four characters of ".obj": "models/box.obj" gives "models/box". The caller must
    // pass a name with that extension.
    const std::string stem = source.substr(0, source.size() - 4);
    if (!ReadSettings(stem + ".mesh.json", settings, error)) return false;

    tinyobj::ObjReaderConfig config;
    // Larger faces are split on loading, so a quad arrives as two triangles; the loop below
    // handles triangles only.
    config.triangulate = true;
    // Vertices without a colour are given white by the loader, which is why the test for colours
    // below looks for a component other than 1.
    config.vertex_color = true;
    // Used again further down as the folder of the skeleton.
    config.mtl_search_path = std::filesystem::path(source).parent_path().string();
    tinyobj::ObjReader reader;
    const std::string file = std::filesystem::path(source).filename().string();
    if (!reader.ParseFromFile(source, config)) {
        // Line breaks at the end of the loader's message are cut so that the error stays on one
        // line's end.
        std::string why = reader.Error();
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
        error = file + ": not a usable OBJ file" + (why.empty() ? std::string() : ": " + why);
        return false;
    }
    const tinyobj::attrib_t& attrib = reader.GetAttrib();
    const std::vector<tinyobj::material_t>& objMaterials = reader.GetMaterials();
    const size_t positionCount = attrib.vertices.size() / 3;
    // The sizes must agree because colours are looked up by position index. A file whose colours
    // are all white counts as uncoloured.
    const bool coloured = attrib.colors.size() == attrib.vertices.size() &&
                          std::any_of(attrib.colors.begin(), attrib.colors.end(), [](float c) { return c != 1.0f; });

    // One vertex per distinct (position, normal, texture coordinate) of the faces; faces without normals get
    // the flat normal of their plane.
    std::vector<MeshSourceVertex> vertices;
    // Maps the three OBJ indices and the rounded flat normal of a corner to its number in
    // vertices.
    std::map<std::tuple<int, int, int, uint32_t, uint32_t, uint32_t>, uint32_t> known;
    // One slot more than the file has materials. With two materials, slots 0 and 1 are theirs and
    // slot 2 collects the faces that have none.
    std::vector<MeshSourceMaterial> materials(objMaterials.size() + 1);
    for (size_t m = 0; m < objMaterials.size(); ++m) {
        materials[m].mDiffuseTexture = TextureName(objMaterials[m].diffuse_texname);
        const float* d = objMaterials[m].diffuse;
        // The OBJ opacity becomes the alpha of the colour.
        materials[m].mDiffuseColor = Color(d[0], d[1], d[2], objMaterials[m].dissolve);
    }
    for (const tinyobj::shape_t& shape : reader.GetShapes()) {
        const tinyobj::mesh_t& objMesh = shape.mesh;
        for (size_t f = 0; f < objMesh.num_face_vertices.size(); ++f) {
            if (objMesh.num_face_vertices[f] != 3) continue;
            // The offset f * 3 holds because the faces have three corners each.
            const tinyobj::index_t* corner = &objMesh.indices[f * 3];
            // Kept as the normal when the triangle has no area and so no plane.
            Vector3 flat(0.0f, 0.0f, 1.0f);
            bool needFlat = false;
            for (int c = 0; c < 3; ++c) {
                // The three corners are checked before any position is read, as the code below
                // uses these indices without another test.
                if (corner[c].vertex_index < 0 || size_t(corner[c].vertex_index) >= positionCount) {
                    error = file + ": a face names a vertex that is not there";
                    return false;
                }
                // One corner without a normal is enough to need the flat one; corners that have a
                // normal still use their own.
                needFlat |= corner[c].normal_index < 0;
            }
            if (needFlat) {
                auto at = [&](int c) {
                    const float* p = &attrib.vertices[size_t(corner[c].vertex_index) * 3];
                    return Vector3(p[0], p[1], p[2]);
                };
                const Vector3 a = at(0), b = at(1), c = at(2);
                const Vector3 u(b.x - a.x, b.y - a.y, b.z - a.z), v(c.x - a.x, c.y - a.y, c.z - a.z);
                // The cross product of two edges from the first corner. For (0,0,0), (1,0,0),
                // (0,1,0) it is (0,0,1): the normal points to the side from which the corners run
                // counter-clockwise.
                Vector3 n(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
                const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
                if (length > 0.0f) flat = Vector3(n.x / length, n.y / length, n.z / length);
            }
            const int material = objMesh.material_ids.size() > f ? objMesh.material_ids[f] : -1;
            // A missing or unknown material number selects the extra last slot.
            MeshSourceMaterial& target =
                materials[material >= 0 && size_t(material) < objMaterials.size() ? size_t(material) : objMaterials.size()];
            for (int c = 0; c < 3; ++c) {
                const tinyobj::index_t& index = corner[c];
                // Corners with flat normals are shared by the faces of one plane (the halves of a quad).
                const bool own = index.normal_index < 0;
                // A flat quad without normals has six corners but needs four vertices, as both
                // halves round to one normal. At a cube's corner three faces give three different
                // normals, so three vertices stay apart and the edges stay sharp. A corner with a
                // normal of its own puts zeros here, since its index already tells it apart.
                const auto key = std::make_tuple(index.vertex_index, index.normal_index, index.texcoord_index,
                                                 own ? Quantized(flat.x) : 0u, own ? Quantized(flat.y) : 0u,
                                                 own ? Quantized(flat.z) : 0u);
                auto found = known.find(key);
                if (found == known.end()) {
                    MeshSourceVertex vertex;
                    const float* p = &attrib.vertices[size_t(index.vertex_index) * 3];
                    vertex.mPosition = Vector3(p[0], p[1], p[2]);
                    // The starting value; it remains when the corner has no normal or its index
                    // lies past the end of the list.
                    vertex.mNormal = flat;
                    if (index.normal_index >= 0 && size_t(index.normal_index) * 3 + 2 < attrib.normals.size()) {
                        const float* n = &attrib.normals[size_t(index.normal_index) * 3];
                        vertex.mNormal = Vector3(n[0], n[1], n[2]);
                    }
                    // A missing or too large index leaves the vertex with its default texture
                    // coordinate.
                    if (index.texcoord_index >= 0 && size_t(index.texcoord_index) * 2 + 1 < attrib.texcoords.size()) {
                        const float* t = &attrib.texcoords[size_t(index.texcoord_index) * 2];
                        vertex.mUV = Vector2(t[0], 1.0f - t[1]); // OBJ counts v from the bottom
                    }
                    if (coloured) {
                        const float* k = &attrib.colors[size_t(index.vertex_index) * 3];
                        vertex.mColor = Color(k[0], k[1], k[2], 1.0f);
                    }
                    // The size before push_back is the new vertex's index, so the two lines must
                    // keep this order.
                    found = known.emplace(key, uint32_t(vertices.size())).first;
                    vertices.push_back(vertex);
                }
                target.mIndices.push_back(found->second);
            }
        }
    }
    // Slots without triangles are dropped here, often the extra one, so each triangle set that is
    // asked for has something to draw.
    std::vector<MeshSourceMaterial> used;
    for (MeshSourceMaterial& material : materials)
        if (!material.mIndices.empty()) {
            material.mAlphaMode = settings.mAlphaMode;
            material.mbDoubleSided = settings.mbDoubleSided;
            material.mSpecularPower = settings.mSpecularPower;
            // Moves the index list out; the slots in materials are not read again.
            used.push_back(std::move(material));
        }
    if (used.empty()) {
        error = file + ": no triangles";
        return false;
    }
    D3DMesh mesh;
    String why;
    const String name(std::filesystem::path(output).filename().string().c_str());
    if (!BuildStaticMesh(mesh, name, vertices, used, why)) {
        error = file + ": " + why.c_str();
        return false;
    }
    // The bones are written into the same vertices the static mesh was built from, whose order has
    // not changed since, and AddMeshSkinning then takes the mesh and the vertices together.
    if (!settings.mSkeleton.empty()) {
        std::vector<Symbol> bones;
        if (!SkinToNearestBones(config.mtl_search_path, settings, vertices, bones, error)) {
            error = file + ": " + error;
            return false;
        }
        if (!AddMeshSkinning(mesh, vertices, bones, why)) {
            error = file + ": " + why.c_str();
            return false;
        }
    }
    const std::vector<uint8_t> bytes = WriteMeshBytes(mesh);
    if (bytes.empty()) {
        error = "the mesh could not be written";
        return false;
    }
    // Gathered after the skinning step, so that the flags are those of the finished mesh.
    ReadBackFacts facts;
    facts.mVertices = int32_t(vertices.size());
    facts.mSets = int32_t(used.size());
    facts.mFlags = mesh.mFlags.Bits();
    return ReplaceOutput(
        output, reinterpret_cast<const char*>(bytes.data()), bytes.size(), "the mesh",
        [&](const std::string& fresh) { return ReadsBack(fresh, facts); }, "the written mesh does not read back", error);
}
