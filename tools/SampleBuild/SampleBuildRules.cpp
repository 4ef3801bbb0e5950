#include "SampleBuildRules.h"

#include "GameEngine/app/InputMapper.h"
#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/GameLogic.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/Rules.h"
#include "GameEngine/resource/Blowfish.h"
#include "GameEngine/resource/DataStreamMemory.h"
#include "GameEngine/resource/ResourceAddress.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/script/ScriptChunkWriter.h"

#include <yajl/yajl_tree.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace {

constexpr SampleRule kRules[] = {
    {".prop.json", ".prop", "property set", &BuildPropertySetFile},
    {".lua", ".lua", "script", &BuildScriptFile},
    {".imap.json", ".imap", "input map", &BuildInputMapFile},
    {".wbox.json", ".wbox", "walk boxes", &BuildWalkBoxesFile},
    {".rules.json", ".rules", "rule set", &BuildRuleSetFile},
    {".scene.json", ".scene", "scene", &BuildSceneFile},
    {".png", ".d3dtx", "texture", &BuildTextureFile},
};

// Nested sets deeper than this are refused: every level is a set inside a set.
constexpr int kMaxDepth = 64;

struct TreeDeleter {
    void operator()(yajl_val value) const { yajl_tree_free(value); }
};
using Tree = std::unique_ptr<std::remove_pointer_t<yajl_val>, TreeDeleter>;

bool ReadWholeFile(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot be read";
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        error = "cannot be read";
        return false;
    }
    text = buffer.str();
    return true;
}

// The object as the engine stores it; empty when it cannot be written.
std::vector<char> StoredBytes(void* object, MetaClassDescription* type, const std::string& output) {
    const std::filesystem::path outputPath(output);
    const Ptr<DataStream> stored = SerializeResourceToMemory(
        object, type, ResourceAddress(Symbol(outputPath.filename().string().c_str()), eResourceScheme_Memory), false);
    std::vector<char> bytes(stored ? size_t(stored->GetSize()) : 0);
    if (stored && !bytes.empty()) {
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        op.mOffset = 0;
        if (!stored->Read(op) || op.mTransferred != bytes.size()) bytes.clear();
    }
    return bytes;
}


bool IsWholeNumber(yajl_val value) {
    const char* text = YAJL_GET_NUMBER(value);
    return text && !std::strpbrk(text, ".eE");
}

// The number as a float, refusing what a float cannot hold.
bool ReadFloat(yajl_val value, float& out, std::string& error, const std::string& what) {
    if (!YAJL_IS_NUMBER(value)) {
        error = what + ": a number was expected";
        return false;
    }
    const char* text = YAJL_GET_NUMBER(value);
    double number = 0.0;
    const char* end = text + std::strlen(text);
    const std::from_chars_result r = std::from_chars(text, end, number);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(number) ||
        std::fabs(number) > double(std::numeric_limits<float>::max())) {
        error = what + ": \"" + text + "\" is not a float";
        return false;
    }
    out = static_cast<float>(number);
    return true;
}

bool ReadInt(yajl_val value, int32_t& out, std::string& error, const std::string& what) {
    if (!YAJL_IS_NUMBER(value) || !IsWholeNumber(value)) {
        error = what + ": a whole number was expected";
        return false;
    }
    const char* text = YAJL_GET_NUMBER(value);
    const char* end = text + std::strlen(text);
    const std::from_chars_result r = std::from_chars(text, end, out);
    if (r.ec != std::errc() || r.ptr != end) {
        error = what + ": \"" + text + "\" does not fit an int";
        return false;
    }
    return true;
}

bool ReadFloats(yajl_val value, float* out, size_t count, std::string& error, const std::string& what) {
    if (!YAJL_IS_ARRAY(value) || value->u.array.len != count) {
        error = what + ": an array of " + std::to_string(count) + " numbers was expected";
        return false;
    }
    for (size_t i = 0; i < count; ++i)
        if (!ReadFloat(value->u.array.values[i], out[i], error, what)) return false;
    return true;
}

bool ReadSet(yajl_val object, PropertySet& set, int depth, std::string& error, const std::string& where);

// One typed value {"Type": value}: a row per type name.
struct TypedReader {
    const char* mName;
    bool (*mRead)(yajl_val value, PropertySet& set, const Symbol& key, int depth, std::string& error,
                  const std::string& what);
};

const TypedReader kTypedReaders[] = {
    {"float",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         float f = 0.0f;
         return ReadFloat(v, f, error, what) && set.SetKeyValue<float>(key, f, true);
     }},
    {"int",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         int32_t i = 0;
         return ReadInt(v, i, error, what) && set.SetKeyValue<int32_t>(key, i, true);
     }},
    {"bool",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         if (!YAJL_IS_TRUE(v) && !YAJL_IS_FALSE(v)) {
             error = what + ": true or false was expected";
             return false;
         }
         return set.SetKeyValue<bool>(key, YAJL_IS_TRUE(v), true);
     }},
    {"String",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         if (!YAJL_IS_STRING(v)) {
             error = what + ": a text was expected";
             return false;
         }
         return set.SetKeyValue<String>(key, String(YAJL_GET_STRING(v)), true);
     }},
    {"Symbol",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         if (!YAJL_IS_STRING(v)) {
             error = what + ": a text was expected";
             return false;
         }
         return set.SetKeyValue<Symbol>(key, Symbol(YAJL_GET_STRING(v)), true);
     }},
    {"Vector2",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         float f[2];
         return ReadFloats(v, f, 2, error, what) && set.SetKeyValue<Vector2>(key, Vector2(f[0], f[1]), true);
     }},
    {"Vector3",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         float f[3];
         return ReadFloats(v, f, 3, error, what) && set.SetKeyValue<Vector3>(key, Vector3(f[0], f[1], f[2]), true);
     }},
    {"Color",
     [](yajl_val v, PropertySet& set, const Symbol& key, int, std::string& error, const std::string& what) {
         float f[4];
         return ReadFloats(v, f, 4, error, what) &&
                set.SetKeyValue<Color>(key, Color(f[0], f[1], f[2], f[3]), true);
     }},
    {"PropertySet",
     [](yajl_val v, PropertySet& set, const Symbol& key, int depth, std::string& error, const std::string& what) {
         if (!YAJL_IS_OBJECT(v)) {
             error = what + ": an object of keys was expected";
             return false;
         }
         PropertySet inner;
         if (!ReadSet(v, inner, depth + 1, error, what)) return false;
         return set.SetKeyValue<PropertySet>(key, inner, true);
     }},
};

bool ReadValue(yajl_val value, PropertySet& set, const Symbol& key, int depth, std::string& error,
               const std::string& what) {
    switch (value ? value->type : yajl_t_null) {
    case yajl_t_string:
        return set.SetKeyValue<String>(key, String(YAJL_GET_STRING(value)), true);
    case yajl_t_true:
    case yajl_t_false:
        return set.SetKeyValue<bool>(key, YAJL_IS_TRUE(value), true);
    case yajl_t_number:
        if (IsWholeNumber(value)) {
            int32_t i = 0;
            return ReadInt(value, i, error, what) && set.SetKeyValue<int32_t>(key, i, true);
        } else {
            float f = 0.0f;
            return ReadFloat(value, f, error, what) && set.SetKeyValue<float>(key, f, true);
        }
    case yajl_t_object: {
        if (value->u.object.len != 1) {
            error = what + ": a typed value is an object with one member naming its type";
            return false;
        }
        const std::string type = value->u.object.keys[0];
        for (const TypedReader& reader : kTypedReaders)
            if (type == reader.mName) return reader.mRead(value->u.object.values[0], set, key, depth, error, what);
        error = what + ": unknown type \"" + type + "\"";
        return false;
    }
    default:
        error = what + ": null and arrays are not values of a key";
        return false;
    }
}

bool ReadSet(yajl_val object, PropertySet& set, int depth, std::string& error, const std::string& where) {
    if (depth > kMaxDepth) {
        error = where + ": sets nested deeper than " + std::to_string(kMaxDepth);
        return false;
    }
    for (size_t i = 0; i < object->u.object.len; ++i) {
        const std::string name = object->u.object.keys[i];
        if (name.empty()) {
            error = where + ": a key has no name";
            return false;
        }
        const Symbol key(name.c_str());
        if (set.ExistKey(key, false)) {
            error = where + ": key \"" + name + "\" given twice";
            return false;
        }
        if (!ReadValue(object->u.object.values[i], set, key, depth, error, where + " key \"" + name + "\""))
            return false;
    }
    return true;
}

// An array of index lists, each of `count` whole numbers.
bool ReadIndexLists(yajl_val value, size_t count, std::vector<std::array<int32_t, 4>>& out, std::string& error,
                    const std::string& what) {
    if (!YAJL_IS_ARRAY(value)) {
        error = what + ": an array was expected";
        return false;
    }
    for (size_t i = 0; i < value->u.array.len; ++i) {
        yajl_val item = value->u.array.values[i];
        const std::string itemWhat = what + " " + std::to_string(i);
        if (!YAJL_IS_ARRAY(item) || item->u.array.len != count) {
            error = itemWhat + ": an array of " + std::to_string(count) + " vertex numbers was expected";
            return false;
        }
        std::array<int32_t, 4> indices{};
        for (size_t k = 0; k < count; ++k)
            if (!ReadInt(item->u.array.values[k], indices[k], error, itemWhat)) return false;
        out.push_back(indices);
    }
    return true;
}

// The walk boxes as a resource load reads them from the file: false when they do not read back.
bool ReadsBack(const std::string& path, size_t triangles) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Ptr<DataStream> stream = CreateMemoryStream(Symbol(path.c_str()), 0x10000, eMemoryStreamAlloc_EngineHeap);
    if (!stream || bytes.empty() || bytes.size() > UINT32_MAX) return false;
    DataStreamOp op;
    op.mpBuffer = const_cast<char*>(bytes.data());
    op.mSize = static_cast<uint32_t>(bytes.size());
    op.mOffset = 0;
    if (!stream->Write(op)) return false;
    MetaStream meta;
    if (!meta.Open(stream, eMetaStream_Read, nullptr)) return false;
    WalkBoxes read;
    const int32_t result =
        MetaPerformOperation(&read, TypeDescriptionOf<WalkBoxes>(), nullptr, MetaOperation_StreamMembers, &meta);
    meta.Close();
    return result == eMetaOp_Succeed && size_t(read.mTris.GetSize()) == triangles;
}

} // namespace

// Writes the bytes beside the output, lets the check read them there, then puts them in the output's place;
// on any failure the old output stays and nothing is left beside it.
bool ReplaceOutput(const std::string& output, const char* data, size_t size, const std::string& what,
                   const std::function<bool(const std::string&)>& readsBack, const std::string& readBackError,
                   std::string& error) {
    const std::string fresh = output + ".new";
    std::error_code ec;
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out.write(data, static_cast<std::streamsize>(size));
        out.close();
        if (!out) {
            std::filesystem::remove(fresh, ec);
            error = what + " could not be written to \"" + fresh + "\"";
            return false;
        }
    }
    if (readsBack && !readsBack(fresh)) {
        std::filesystem::remove(fresh, ec);
        error = readBackError;
        return false;
    }
    std::filesystem::rename(fresh, output, ec);
    if (ec) {
        std::filesystem::remove(fresh, ec);
        error = "cannot replace \"" + output + "\"";
        return false;
    }
    return true;
}

bool BuildWalkBoxesFile(const std::string& source, const std::string& output, std::string& error) {
    std::string text;
    if (!ReadWholeFile(source, text, error)) return false;
    char message[512] = {};
    Tree tree(yajl_tree_parse(text.c_str(), message, sizeof message));
    if (!tree) {
        error = std::string("not JSON: ") + (message[0] ? message : "parse error");
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
        return false;
    }
    if (!YAJL_IS_OBJECT(tree.get())) {
        error = "the top level must be an object with \"verts\" and \"quads\" or \"tris\"";
        return false;
    }
    WalkBoxes boxes;
    std::vector<std::array<int32_t, 4>> quads;
    std::vector<std::array<int32_t, 4>> tris;
    bool hasVerts = false;
    for (size_t i = 0; i < tree->u.object.len; ++i) {
        const std::string name = tree->u.object.keys[i];
        yajl_val value = tree->u.object.values[i];
        if (name == "verts") {
            hasVerts = true;
            if (!YAJL_IS_ARRAY(value)) {
                error = "verts: an array was expected";
                return false;
            }
            for (size_t v = 0; v < value->u.array.len; ++v) {
                float xyz[3];
                if (!ReadFloats(value->u.array.values[v], xyz, 3, error, "vertex " + std::to_string(v))) return false;
                WalkBoxes::Vert* vert = boxes.mVerts.AddElement();
                if (!vert) {
                    error = "out of memory";
                    return false;
                }
                vert->mPos = Vector3(xyz[0], xyz[1], xyz[2]);
            }
        } else if (name == "quads") {
            if (!ReadIndexLists(value, 4, quads, error, "quad")) return false;
        } else if (name == "tris") {
            if (!ReadIndexLists(value, 3, tris, error, "triangle")) return false;
        } else {
            error = "unknown member \"" + name + "\"";
            return false;
        }
    }
    if (!hasVerts || (quads.empty() && tris.empty())) {
        error = "walk boxes need \"verts\" and \"quads\" or \"tris\"";
        return false;
    }
    for (const auto& quad : quads) {
        WalkBoxes::Quad* stored = boxes.mQuads.AddElement();
        if (!stored) {
            error = "out of memory";
            return false;
        }
        for (int k = 0; k < 4; ++k) stored->mVerts[k] = quad[size_t(k)];
    }
    for (const auto& tri : tris) {
        WalkBoxes::Tri* stored = boxes.mTris.AddElement();
        if (!stored) {
            error = "out of memory";
            return false;
        }
        for (int k = 0; k < 3; ++k) stored->mVerts[k] = tri[size_t(k)];
    }
    String fault;
    if (!boxes.CheckStoredData(&fault)) {
        error = std::string("the walk boxes are not usable: ") + fault.c_str();
        return false;
    }
    const size_t triangles = tris.size() + 2 * quads.size();
    const std::vector<char> bytes = StoredBytes(&boxes, TypeDescriptionOf<WalkBoxes>(), output);
    if (bytes.empty()) {
        error = "the walk boxes could not be written";
        return false;
    }
    return ReplaceOutput(
        output, bytes.data(), bytes.size(), "the walk boxes",
        [&](const std::string& fresh) { return ReadsBack(fresh, triangles); }, "the written walk boxes do not read back",
        error);
}

std::span<const SampleRule> SampleRules() { return kRules; }

SampleBuildEnvironment::SampleBuildEnvironment() {
    ThreadContext::InitTable();
    ScratchStack::InitDefault();
    LockedHeap::Create();
    ResourceAddress::InitializeInternedSet();
    InstallProgramTypeRegistration();
    MetaRegistration::RegisterAllTypes();
    SetDefaultBlowfishKey();
}

SampleBuildEnvironment::~SampleBuildEnvironment() {
    ReleaseDefaultBlowfish();
    MetaRegistration::FreeAllTypes();
    RemoveProgramTypeRegistration();
    MemoryStreamPagePool::ReleaseAll();
    ResourceAddress::ShutdownInternedSet();
    LockedHeap::Destroy();
    ThreadContext::ShutdownTable();
}

bool BuildPropertySetFile(const std::string& source, const std::string& output, std::string& error) {
    std::string text;
    if (!ReadWholeFile(source, text, error)) return false;
    char message[512] = {};
    Tree tree(yajl_tree_parse(text.c_str(), message, sizeof message));
    if (!tree) {
        error = std::string("not JSON: ") + (message[0] ? message : "parse error");
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
        return false;
    }
    if (!YAJL_IS_OBJECT(tree.get())) {
        error = "the top level must be an object of keys";
        return false;
    }
    PropertySet set;
    if (!ReadSet(tree.get(), set, 0, error, "the set")) return false;
    // Written beside the output and checked before it replaces the output.
    const std::string fresh = output + ".new";
    if (!set.SaveToFile(String(fresh))) {
        error = "the property set could not be written to \"" + fresh + "\"";
        return false;
    }
    std::unique_ptr<PropertySet> check(PropertySet::LoadFromFile(String(fresh)));
    std::error_code ec;
    if (!check || check->GetNumKeys(false) != set.GetNumKeys(false)) {
        std::filesystem::remove(fresh, ec);
        error = "the written set does not read back";
        return false;
    }
    std::filesystem::rename(fresh, output, ec);
    if (ec) {
        std::filesystem::remove(fresh, ec);
        error = "cannot replace \"" + output + "\"";
        return false;
    }
    return true;
}

namespace {

// A member of an object by name; null when absent.
yajl_val Member(yajl_val object, const char* name) {
    for (size_t i = 0; i < object->u.object.len; ++i)
        if (std::strcmp(object->u.object.keys[i], name) == 0) return object->u.object.values[i];
    return nullptr;
}

bool OnlyMembers(yajl_val object, std::initializer_list<const char*> allowed, std::string& error, const std::string& where) {
    for (size_t i = 0; i < object->u.object.len; ++i) {
        const char* key = object->u.object.keys[i];
        if (std::none_of(allowed.begin(), allowed.end(), [&](const char* name) { return std::strcmp(key, name) == 0; })) {
            error = where + ": unknown member \"" + key + "\"";
            return false;
        }
    }
    return true;
}

bool ReadMapping(yajl_val value, InputMapper& mapper, std::string& error, const std::string& where) {
    if (!YAJL_IS_OBJECT(value)) {
        error = where + ": a mapping is an object";
        return false;
    }
    if (!OnlyMembers(value, {"input", "event", "function", "controller"}, error, where)) return false;
    int32_t code = 0;
    yajl_val input = Member(value, "input");
    if (input && YAJL_IS_STRING(input)) {
        if (!InputMapper::FindInputCodeByName(String(YAJL_GET_STRING(input)), code)) {
            error = where + ": \"" + YAJL_GET_STRING(input) + "\" names no input";
            return false;
        }
    } else if (!input || !ReadInt(input, code, error, where + " \"input\"")) {
        if (!input) error = where + ": \"input\" is missing";
        return false;
    }
    int32_t type = 0;
    yajl_val event = Member(value, "event");
    if (event && YAJL_IS_STRING(event)) {
        const std::string name = YAJL_GET_STRING(event);
        if (name != "begin" && name != "end") {
            error = where + ": \"event\" is \"begin\" or \"end\", not \"" + name + "\"";
            return false;
        }
        type = name == "begin" ? InputMapper::eEventType_Begin : InputMapper::eEventType_End;
    } else if (!event || !ReadInt(event, type, error, where + " \"event\"")) {
        if (!event) error = where + ": \"event\" is missing";
        return false;
    }
    yajl_val function = Member(value, "function");
    if (!function || !YAJL_IS_STRING(function)) {
        error = where + ": \"function\" is the text naming a script function";
        return false;
    }
    int32_t controller = -1;
    if (yajl_val given = Member(value, "controller"); given && !ReadInt(given, controller, error, where + " \"controller\""))
        return false;
    if (!mapper.AddEvent(code, type, String(YAJL_GET_STRING(function)), controller)) {
        error = where + ": out of memory";
        return false;
    }
    return true;
}

} // namespace

bool BuildInputMapFile(const std::string& source, const std::string& output, std::string& error) {
    std::string text;
    if (!ReadWholeFile(source, text, error)) return false;
    char message[512] = {};
    Tree tree(yajl_tree_parse(text.c_str(), message, sizeof message));
    if (!tree) {
        error = std::string("not JSON: ") + (message[0] ? message : "parse error");
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
        return false;
    }
    yajl_val top = tree.get();
    if (!YAJL_IS_OBJECT(top)) {
        error = "the top level must be an object with \"name\" and \"mappings\"";
        return false;
    }
    if (!OnlyMembers(top, {"name", "mappings"}, error, "the input map")) return false;
    yajl_val name = Member(top, "name");
    yajl_val mappings = Member(top, "mappings");
    if (!name || !YAJL_IS_STRING(name)) {
        error = "\"name\" is the text naming the input map";
        return false;
    }
    if (!mappings || !YAJL_IS_ARRAY(mappings)) {
        error = "\"mappings\" is an array of mappings";
        return false;
    }
    InputMapper mapper;
    mapper.SetName(String(YAJL_GET_STRING(name)));
    for (size_t i = 0; i < mappings->u.array.len; ++i)
        if (!ReadMapping(mappings->u.array.values[i], mapper, error, "mapping " + std::to_string(i + 1))) return false;

    // Written beside the output and checked before it replaces the output.
    const std::string fresh = output + ".new";
    std::error_code ec;
    if (!mapper.SaveToFile(String(fresh))) {
        std::filesystem::remove(fresh, ec);
        error = "the input map could not be written to \"" + fresh + "\"";
        return false;
    }
    std::unique_ptr<InputMapper> check = InputMapper::LoadFromFile(String(fresh));
    if (!check || check->GetEventCount() != mapper.GetEventCount() || check->GetName() != mapper.GetName()) {
        std::filesystem::remove(fresh, ec);
        error = "the written input map does not read back";
        return false;
    }
    std::filesystem::rename(fresh, output, ec);
    if (ec) {
        std::filesystem::remove(fresh, ec);
        error = "cannot replace \"" + output + "\"";
        return false;
    }
    return true;
}

bool BuildScriptFile(const std::string& source, const std::string& output, std::string& error) {
    std::string text;
    if (!ReadWholeFile(source, text, error)) return false;
    const std::string name = std::filesystem::path(output).filename().string();
    std::vector<uint8_t> chunk;
    String message;
    if (!ScriptChunkWriter::Compile(text.data(), text.size(), String("@") + name.c_str(), chunk, message)) {
        error = std::string("does not compile: ") + message.c_str();
        return false;
    }
    return ReplaceOutput(output, reinterpret_cast<const char*>(chunk.data()), chunk.size(), "the script", nullptr,
                         std::string(), error);
}

namespace {

const char* const kComparisonNames[] = {"", "less", "greater", "at most", "at least"};

bool ReadItem(yajl_val value, LogicGroup::LogicItem& item, std::string& error, const std::string& where) {
    if (!YAJL_IS_OBJECT(value)) {
        error = where + ": an object was expected";
        return false;
    }
    if (!OnlyMembers(value, {"keys", "compare", "negate", "act"}, error, where)) return false;
    yajl_val keys = Member(value, "keys");
    if (!keys || !YAJL_IS_OBJECT(keys) || keys->u.object.len == 0) {
        error = where + ": \"keys\" must be an object with at least one key";
        return false;
    }
    if (!ReadSet(keys, item, 0, error, where)) return false;
    if (yajl_val compare = Member(value, "compare")) {
        if (!YAJL_IS_OBJECT(compare)) {
            error = where + ": \"compare\" must be an object";
            return false;
        }
        for (size_t i = 0; i < compare->u.object.len; ++i) {
            const char* how = YAJL_GET_STRING(compare->u.object.values[i]);
            int32_t code = 0;
            for (int32_t c = 1; c <= 4; ++c)
                if (how && std::strcmp(how, kComparisonNames[c]) == 0) code = c;
            if (!code) {
                error = where + ": a comparison is \"less\", \"greater\", \"at most\" or \"at least\"";
                return false;
            }
            item.mKeyComparisonList[Symbol(compare->u.object.keys[i])] = code;
        }
    }
    if (yajl_val negate = Member(value, "negate")) {
        if (!YAJL_IS_ARRAY(negate)) {
            error = where + ": \"negate\" must be an array of key names";
            return false;
        }
        for (size_t i = 0; i < negate->u.array.len; ++i) {
            const char* key = YAJL_GET_STRING(negate->u.array.values[i]);
            if (!key) {
                error = where + ": \"negate\" must be an array of key names";
                return false;
            }
            item.mKeyNegateList[Symbol(key)] = true;
        }
    }
    if (yajl_val act = Member(value, "act")) {
        if (!YAJL_IS_OBJECT(act)) {
            error = where + ": \"act\" must be an object";
            return false;
        }
        for (size_t i = 0; i < act->u.object.len; ++i) {
            const char* how = YAJL_GET_STRING(act->u.object.values[i]);
            const int32_t code = how && std::strcmp(how, "add") == 0        ? LogicGroup::eAdd
                                 : how && std::strcmp(how, "subtract") == 0 ? LogicGroup::eSubtract
                                                                             : 0;
            if (!code) {
                error = where + ": an action is \"add\" or \"subtract\"";
                return false;
            }
            item.mKeyActionList[Symbol(act->u.object.keys[i])] = code;
        }
    }
    return true;
}

bool ReadGroup(yajl_val value, LogicGroup& group, std::string& error, const std::string& where) {
    if (!YAJL_IS_OBJECT(value)) {
        error = where + ": an object was expected";
        return false;
    }
    if (!OnlyMembers(value, {"any", "items"}, error, where)) return false;
    if (yajl_val any = Member(value, "any")) group.mOperator = YAJL_IS_TRUE(any) ? LogicGroup::eAny : LogicGroup::eAll;
    yajl_val items = Member(value, "items");
    if (!items) return true;
    if (!YAJL_IS_OBJECT(items)) {
        error = where + ": \"items\" must be an object of targets";
        return false;
    }
    for (size_t i = 0; i < items->u.object.len; ++i) {
        const String target(items->u.object.keys[i]);
        LogicGroup::LogicItem& item = group.mItems[target];
        item.mName = target;
        if (!ReadItem(items->u.object.values[i], item, error, where + " item \"" + target.c_str() + "\"")) return false;
    }
    return true;
}

bool ReadRule(yajl_val value, const std::string& name, Rule& rule, std::string& error) {
    const std::string where = "rule \"" + name + "\"";
    if (!YAJL_IS_OBJECT(value)) {
        error = where + ": an object was expected";
        return false;
    }
    if (!OnlyMembers(value, {"if", "then", "else", "once", "runtime"}, error, where)) return false;
    rule.mName = String(name);
    rule.mRuntimePropName = String("rule_" + name + ".prop");
    if (yajl_val runtime = Member(value, "runtime")) {
        if (!YAJL_IS_STRING(runtime) || !*YAJL_GET_STRING(runtime)) {
            error = where + ": \"runtime\" must be a name";
            return false;
        }
        rule.mRuntimePropName = String(YAJL_GET_STRING(runtime));
    }
    if (yajl_val once = Member(value, "once"); once && YAJL_IS_TRUE(once)) rule.mFlags.Set(Rule::eDeactivateAfterFiring);
    if (yajl_val group = Member(value, "if"); group && !ReadGroup(group, rule.mConditions, error, where + " if"))
        return false;
    if (yajl_val group = Member(value, "then"); group && !ReadGroup(group, rule.mActions, error, where + " then"))
        return false;
    if (yajl_val group = Member(value, "else"); group && !ReadGroup(group, rule.mElse, error, where + " else"))
        return false;
    return true;
}

} // namespace

bool BuildRuleSetFile(const std::string& source, const std::string& output, std::string& error) {
    std::string text;
    if (!ReadWholeFile(source, text, error)) return false;
    char message[512] = {};
    Tree tree(yajl_tree_parse(text.c_str(), message, sizeof message));
    if (!tree) {
        error = std::string("not JSON: ") + (message[0] ? message : "parse error");
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
        return false;
    }
    if (!YAJL_IS_OBJECT(tree.get()) || tree->u.object.len == 0) {
        error = "the top level must be an object of rules by name";
        return false;
    }
    Rules rules;
    for (size_t i = 0; i < tree->u.object.len; ++i) {
        Rule* rule = EngineNew<Rule>();
        if (!rule) {
            error = "out of memory";
            return false;
        }
        const std::string name = tree->u.object.keys[i];
        if (!ReadRule(tree->u.object.values[i], name, *rule, error)) {
            EngineDelete(rule);
            return false;
        }
        rules.AddRule(String(name), rule);
    }
    std::vector<char> bytes = StoredBytes(&rules, TypeDescriptionOf<Rules>(), output);
    if (bytes.empty()) {
        error = "the rule set could not be written";
        return false;
    }
    // Checked by reading it back before it replaces the output.
    {
        Ptr<DataStream> copy = CreateMemoryStream(Symbol((output + ".check").c_str()), 0x10000, eMemoryStreamAlloc_EngineHeap);
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        op.mOffset = 0;
        MetaStream check;
        Rules read;
        if (!copy || !copy->Write(op) || !check.Open(copy, eMetaStream_Read, nullptr) ||
            MetaPerformOperation(&read, TypeDescriptionOf<Rules>(), nullptr, MetaOperation_StreamMembers, &check) != 1 ||
            read.mRuleMap.size() != rules.mRuleMap.size()) {
            error = "the written rule set does not read back";
            return false;
        }
    }
    return ReplaceOutput(output, bytes.data(), bytes.size(), "the rule set", nullptr, std::string(), error);
}

namespace {

// Scenes refer to their referenced scenes and their agents' classes through handles, so a handle table is up
// while one is built; the scene goes before the table.
class HandleTableScope {
public:
    HandleTableScope() : mbOk(HandleObjectInfoTable::Create() && HandleObjectInfo::CreateEmptyRecord()) {}
    ~HandleTableScope() {
        HandleObjectInfo::ReleaseEmptyRecord();
        HandleObjectInfoTable::Destroy();
    }
    HandleTableScope(const HandleTableScope&) = delete;
    HandleTableScope& operator=(const HandleTableScope&) = delete;
    bool Ok() const { return mbOk; }

private:
    bool mbOk;
};

bool ReadNameList(yajl_val value, std::vector<std::string>& names, std::string& error, const std::string& what) {
    if (!YAJL_IS_ARRAY(value)) {
        error = what + ": an array of names was expected";
        return false;
    }
    for (size_t i = 0; i < value->u.array.len; ++i) {
        yajl_val item = value->u.array.values[i];
        if (!YAJL_IS_STRING(item) || !*YAJL_GET_STRING(item)) {
            error = what + " " + std::to_string(i) + ": a name was expected";
            return false;
        }
        names.push_back(YAJL_GET_STRING(item));
    }
    return true;
}

bool ReadAgentRecord(yajl_val value, Scene& scene, std::set<std::string>& given, std::string& error,
                     const std::string& where) {
    if (!YAJL_IS_OBJECT(value)) {
        error = where + ": an agent is an object";
        return false;
    }
    if (!OnlyMembers(value, {"name", "parents", "props"}, error, where)) return false;
    yajl_val name = Member(value, "name");
    if (!name || !YAJL_IS_STRING(name) || !*YAJL_GET_STRING(name)) {
        error = where + ": \"name\" must be a text that is not empty";
        return false;
    }
    const std::string agentName = YAJL_GET_STRING(name);
    if (!given.insert(agentName).second) {
        error = where + ": the agent \"" + agentName + "\" is given twice";
        return false;
    }
    Scene::AgentInfo* info = scene.CreateAgentInfo(String(agentName.c_str()));
    if (!info) {
        error = "out of memory";
        return false;
    }
    const std::string what = where + " (\"" + agentName + "\")";
    if (yajl_val props = Member(value, "props")) {
        if (!YAJL_IS_OBJECT(props)) {
            error = what + ": \"props\" must be an object of keys";
            return false;
        }
        if (!ReadSet(props, info->mAgentSceneProps, 0, error, what)) return false;
    }
    if (yajl_val parents = Member(value, "parents")) {
        std::vector<std::string> names;
        if (!ReadNameList(parents, names, error, what + " parent")) return false;
        // The classes are named, not loaded: the set stores its parents by name.
        for (const std::string& parent : names) {
            Handle<PropertySet> handle{ResourceAddress(Symbol(parent.c_str()))};
            if (handle.IsEmpty()) {
                error = what + ": the parent \"" + parent + "\" could not be named";
                return false;
            }
            info->mAgentSceneProps.mParentList.push_back(handle);
        }
    }
    return true;
}

// The agent a record starts attached to, or empty.
std::string AttachTarget(Scene::AgentInfo& info) {
    bool attached = false;
    String target;
    info.mAgentSceneProps.GetKeyValue<bool>(Symbol("Scene: Attached"), attached, PropertySet::eOwnKeysOnly);
    if (!attached) return std::string();
    info.mAgentSceneProps.GetKeyValue<String>(Symbol("Scene: Attach Agent"), target, PropertySet::eOwnKeysOnly);
    return target.c_str();
}

// Every start attachment names an agent of the scene, and following them never comes back to where it began.
bool CheckAttachments(Scene& scene, std::string& error) {
    bool ok = true;
    scene.mAgentList.ForEach([&](Scene::AgentInfo* info) {
        if (!ok) return;
        std::set<std::string> seen{info->mAgentName.c_str()};
        for (Scene::AgentInfo* at = info; at;) {
            const std::string target = AttachTarget(*at);
            if (target.empty()) break;
            Scene::AgentInfo* next = scene.FindAgentInfo(Symbol(target.c_str()));
            if (!next) {
                error = std::string("\"") + at->mAgentName.c_str() + "\" is attached to \"" + target +
                        "\", which is no agent of the scene";
                ok = false;
                return;
            }
            // An agent hangs on the root node of its carrier unless the record names another node.
            if (!at->mAgentSceneProps.ExistKey(Symbol("Scene: Attach Node"), false))
                at->mAgentSceneProps.SetKeyValue<Symbol>(Symbol("Scene: Attach Node"), Symbol(target.c_str()), true);
            if (!seen.insert(target).second) {
                error = std::string("the attachments of \"") + info->mAgentName.c_str() + "\" go round in a ring";
                ok = false;
                return;
            }
            at = next;
        }
    });
    return ok;
}

// The scene as a resource load reads it from the file: false when it does not read back with its records.
bool SceneReadsBack(const std::string& path, int32_t records) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Ptr<DataStream> stream = CreateMemoryStream(Symbol(path.c_str()), 0x10000, eMemoryStreamAlloc_EngineHeap);
    if (!stream || bytes.empty() || bytes.size() > UINT32_MAX) return false;
    DataStreamOp op;
    op.mpBuffer = const_cast<char*>(bytes.data());
    op.mSize = static_cast<uint32_t>(bytes.size());
    op.mOffset = 0;
    if (!stream->Write(op)) return false;
    MetaStream meta;
    if (!meta.Open(stream, eMetaStream_Read, nullptr)) return false;
    Scene read;
    const int32_t result =
        MetaPerformOperation(&read, TypeDescriptionOf<Scene>(), nullptr, MetaOperation_StreamMembers, &meta);
    meta.Close();
    return result == eMetaOp_Succeed && read.mAgentList.GetCount() == records;
}

bool WriteScene(Scene& scene, const std::string& output, std::string& error) {
    const std::vector<char> bytes = StoredBytes(&scene, TypeDescriptionOf<Scene>(), output);
    if (bytes.empty()) {
        error = "the scene could not be written";
        return false;
    }
    const int32_t records = scene.mAgentList.GetCount();
    return ReplaceOutput(
        output, bytes.data(), bytes.size(), "the scene",
        [&](const std::string& fresh) { return SceneReadsBack(fresh, records); }, "the written scene does not read back",
        error);
}

} // namespace

bool BuildSceneFile(const std::string& source, const std::string& output, std::string& error) {
    std::string text;
    if (!ReadWholeFile(source, text, error)) return false;
    char message[512] = {};
    Tree tree(yajl_tree_parse(text.c_str(), message, sizeof message));
    if (!tree) {
        error = std::string("not JSON: ") + (message[0] ? message : "parse error");
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
        return false;
    }
    if (!YAJL_IS_OBJECT(tree.get())) {
        error = "the top level must be an object with \"agents\"";
        return false;
    }
    if (!OnlyMembers(tree.get(), {"hidden", "references", "agents"}, error, "the scene")) return false;
    HandleTableScope table;
    if (!table.Ok()) {
        error = "the handle table could not be made";
        return false;
    }
    Scene scene;
    // The scene is named after its file; its own agent carries that name and comes first.
    const std::string sceneName = std::filesystem::path(output).filename().string();
    scene.mName = String(sceneName.c_str());
    if (!scene.CreateAgentInfo(scene.mName)) {
        error = "out of memory";
        return false;
    }
    if (yajl_val hidden = Member(tree.get(), "hidden")) {
        if (!YAJL_IS_TRUE(hidden) && !YAJL_IS_FALSE(hidden)) {
            error = "\"hidden\": true or false was expected";
            return false;
        }
        scene.mbHidden = YAJL_IS_TRUE(hidden);
    }
    if (yajl_val references = Member(tree.get(), "references")) {
        std::vector<std::string> names;
        if (!ReadNameList(references, names, error, "reference")) return false;
        for (const std::string& name : names) {
            HandleLock<Scene>* handle = scene.mReferencedScenes.AddElement();
            if (!handle) {
                error = "out of memory";
                return false;
            }
            handle->SetName(ResourceAddress(Symbol(name.c_str())));
        }
    }
    yajl_val agents = Member(tree.get(), "agents");
    if (!agents || !YAJL_IS_ARRAY(agents)) {
        error = "\"agents\": an array of agents was expected";
        return false;
    }
    std::set<std::string> given;
    for (size_t i = 0; i < agents->u.array.len; ++i)
        if (!ReadAgentRecord(agents->u.array.values[i], scene, given, error, "agent " + std::to_string(i)))
            return false;
    if (!CheckAttachments(scene, error)) return false;
    return WriteScene(scene, output, error);
}
