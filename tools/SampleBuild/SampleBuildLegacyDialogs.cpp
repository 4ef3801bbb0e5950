// ".dlg.json" -> ".dlg": the older dialog system's resources, built through the engine's own writer.
#include "SampleBuildRules.h"

#include "GameEngine/core/String.h"
#include "GameEngine/dialog/DialogBranch.h"
#include "GameEngine/dialog/DialogDialog.h"
#include "GameEngine/dialog/DialogExchange.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dialog/DialogLine.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <yajl/yajl_tree.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Keeps the engine's handle table alive for the length of one build and takes it down on each way
// out of the function that holds it.
class TableScope {
public:
    // The empty record is made only if the table was; Ok() tells whether both succeeded.
    TableScope() : mbOk(HandleObjectInfoTable::Create() && HandleObjectInfo::CreateEmptyRecord()) {}
    // Undone in the opposite order of creation: the record first, then the table.
    ~TableScope() {
        HandleObjectInfo::ReleaseEmptyRecord();
        HandleObjectInfoTable::Destroy();
    }
    // A copy would release the record and the table a second time.
    TableScope(const TableScope&) = delete;
    TableScope& operator=(const TableScope&) = delete;
    bool Ok() const { return mbOk; }

private:
    bool mbOk;
};

// Every member of the object is one of the names; an unknown one is named in the error.
bool KnownMembers(yajl_val object, std::initializer_list<const char*> names, std::string& error,
                  const std::string& what) {
    // Tested before the loop, which reads the object part of the value. This also catches a
    // missing value and elements of the wrong kind in a list.
    if (!YAJL_IS_OBJECT(object)) {
        error = what + ": an object was expected";
        return false;
    }
    for (size_t i = 0; i < object->u.object.len; ++i) {
        bool known = false;
        // The comparison is exact, so "Name" is unknown where "name" is expected.
        for (const char* name : names) known = known || std::strcmp(object->u.object.keys[i], name) == 0;
        if (!known) {
            error = what + ": unknown member \"" + object->u.object.keys[i] + "\"";
            return false;
        }
    }
    return true;
}

// The named array member; a missing one is empty.
bool ArrayMember(yajl_val object, const char* name, std::vector<yajl_val>& out, std::string& error,
                 const std::string& what) {
    out.clear();
    yajl_val value = SampleJsonMember(object, name);
    if (!value) return true;
    if (!YAJL_IS_ARRAY(value)) {
        error = what + ": \"" + name + "\" must be an array";
        return false;
    }
    // The copied pointers still belong to the JSON tree and are good only while it lives.
    out.assign(value->u.array.values, value->u.array.values + value->u.array.len);
    return true;
}

// The element's "name": text, given once among its siblings (letter case ignored, as the engine finds them).
bool UniqueName(yajl_val object, std::set<std::string>& taken, std::string& name, std::string& error,
                const std::string& what) {
    yajl_val value = SampleJsonMember(object, "name");
    // A missing name, one that is not text and an empty one are all refused here.
    if (!YAJL_IS_STRING(value) || !*YAJL_GET_STRING(value)) {
        error = what + ": a \"name\" text was expected";
        return false;
    }
    name = YAJL_GET_STRING(value);
    // Only the folded copy goes into the set; the name keeps its own letter case. After "Door", a
    // sibling called "door" folds to the same text and is refused.
    std::string folded = name;
    // The cast is needed because tolower takes no negative values other than EOF, and a plain char
    // may be negative.
    for (char& c : folded) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (!taken.insert(folded).second) {
        error = what + ": the name \"" + name + "\" is given twice";
        return false;
    }
    return true;
}

bool LineID(yajl_val value, int32_t& id, std::string& error, const std::string& what) {
    // Text stays null for a missing value or one that is not an integer, so the test below refuses
    // it without reading a number.
    const char* text = YAJL_IS_INTEGER(value) ? YAJL_GET_NUMBER(value) : nullptr;
    const long long number = text ? YAJL_GET_INTEGER(value) : 0;
    // The number's own spelling is checked as well as its value, so 5.0 and 1e3 are refused. The
    // upper limit makes the cast to 32 bits below lossless.
    if (!text || std::strpbrk(text, ".eE") || number < 1 || number > INT_MAX) {
        error = what + ": a language line id (1 or more) was expected";
        return false;
    }
    id = int32_t(number);
    return true;
}

// {"name": text, "exchanges": [{"lines": [id, ...]}, ...], "exit trigger": 0, 1 or 2 (optional)}
bool ReadItem(yajl_val source, DialogItem& item, std::set<std::string>& taken, std::string& error,
              const std::string& what) {
    // Fills an item that the caller has already created. After a failure the item stays partly
    // filled, which does no harm because the callers then give up the whole resource.
    std::string name;
    if (!KnownMembers(source, {"name", "exchanges", "exit trigger"}, error, what) ||
        !UniqueName(source, taken, name, error, what))
        return false;
    item.mName = name.c_str();
    // Without the member the item keeps the trigger it was created with.
    if (yajl_val trigger = SampleJsonMember(source, "exit trigger")) {
        // -1 stands for any value that is not an integer, so it fails the same range test as a
        // wrong number.
        const long long value = YAJL_IS_INTEGER(trigger) ? YAJL_GET_INTEGER(trigger) : -1;
        if (value < 0 || value > 2) {
            error = what + " \"" + name + "\": an exit trigger of 0, 1 or 2 was expected";
            return false;
        }
        item.mExitTrigger = int32_t(value);
    }
    std::vector<yajl_val> exchanges;
    if (!ArrayMember(source, "exchanges", exchanges, error, what + " \"" + name + "\"")) return false;
    for (size_t e = 0; e < exchanges.size(); ++e) {
        const std::string exchangeWhat = what + " \"" + name + "\" exchange " + std::to_string(e);
        std::vector<yajl_val> lines;
        if (!KnownMembers(exchanges[e], {"lines"}, error, exchangeWhat) ||
            !ArrayMember(exchanges[e], "lines", lines, error, exchangeWhat))
            return false;
        // Added before its lines are read, so an exchange without "lines" still exists and is
        // simply empty.
        DialogExchange* exchange = item.AddNewExchange();
        if (!exchange) {
            error = "out of memory";
            return false;
        }
        for (size_t l = 0; l < lines.size(); ++l) {
            int32_t id = 0;
            if (!LineID(lines[l], id, error, exchangeWhat + " line " + std::to_string(l))) return false;
            DialogLine* line = exchange->AddNewLine();
            if (!line) {
                error = "out of memory";
                return false;
            }
            // A line carries no text of its own here, only the id of the language line.
            line->mLangResProxy.mLangID = id;
        }
    }
    return true;
}

// One list of a branch: each source item becomes a new item of that list.
bool ReadBranchItems(yajl_val branchSource, const char* member, DialogBranch& branch, DialogBranch::ListKind kind,
                     std::set<std::string>& taken, std::string& error, const std::string& what) {
    std::vector<yajl_val> items;
    if (!ArrayMember(branchSource, member, items, error, what)) return false;
    for (size_t i = 0; i < items.size(); ++i) {
        // The item is made inside the branch first and then filled in place, so the kind passed
        // here decides which list it belongs to.
        DialogItem* item = branch.AddNewItemIn(kind);
        if (!item) {
            error = "out of memory";
            return false;
        }
        if (!ReadItem(items[i], *item, taken, error, what + " " + member + " " + std::to_string(i))) return false;
    }
    return true;
}

// {"name": text, "branches": [{"name": text, "enter": [item], "choices": [item], "exit": [item]}, ...]}; the
// first branch is the one every dialog starts with.
bool ReadDialog(yajl_val source, DialogResource& resource, std::set<std::string>& taken, std::string& error,
                const std::string& what) {
    std::string name;
    if (!KnownMembers(source, {"name", "branches"}, error, what) || !UniqueName(source, taken, name, error, what))
        return false;
    DialogDialog* dialog = nullptr;
    // Yields both the id and the element. The pointer is what tells of failure, so it is tested
    // before the id is used.
    const int32_t id = resource.CreateDialog(&dialog);
    if (!dialog) {
        error = "out of memory";
        return false;
    }
    // Creating the element does not list it here; the id is pushed separately, as is done for solo
    // items and texts.
    resource.mDialogs.Push(id);
    dialog->mName = name.c_str();
    std::vector<yajl_val> branches;
    if (!ArrayMember(source, "branches", branches, error, what + " \"" + name + "\"")) return false;
    // Names are compared within this dialog only; two dialogs may each have a branch "Start".
    std::set<std::string> branchNames;
    for (size_t b = 0; b < branches.size(); ++b) {
        const std::string branchWhat = what + " \"" + name + "\" branch " + std::to_string(b);
        std::string branchName;
        if (!KnownMembers(branches[b], {"name", "enter", "choices", "exit"}, error, branchWhat) ||
            !UniqueName(branches[b], branchNames, branchName, error, branchWhat))
            return false;
        // A new dialog already has its first branch, so the first source branch fills that one and
        // the others are added. Three source branches lead to two AddNewBranch calls; adding all
        // three would leave an unfilled branch in front.
        DialogBranch* branch = b == 0 ? dialog->GetBranch(0) : dialog->AddNewBranch();
        if (!branch) {
            error = "out of memory";
            return false;
        }
        branch->mName = branchName.c_str();
        // One set serves the three lists, so an exit item may not repeat the name of an enter item
        // or a choice of the same branch.
        std::set<std::string> itemNames;
        if (!ReadBranchItems(branches[b], "enter", *branch, DialogBranch::eEnterItems, itemNames, error, branchWhat) ||
            !ReadBranchItems(branches[b], "choices", *branch, DialogBranch::eMainItems, itemNames, error,
                             branchWhat) ||
            !ReadBranchItems(branches[b], "exit", *branch, DialogBranch::eExitItems, itemNames, error, branchWhat))
            return false;
    }
    return true;
}

// Each element's own id is its key: the file names every element by both.
template <class T>
void KeysAsUIDs(DialogResource::Table<T>& table) {
    // Empty slots of the table are passed over.
    for (auto& [id, element] : table)
        if (element) element->mUID = uint32_t(id);
}

// The array sits in a struct so that the defaulted comparison covers the six counts at once.
struct Sizes {
    size_t counts[6];
    bool operator==(const Sizes&) const = default;
};

// The order of the counts matters little as long as both sides of a comparison come from this
// function.
Sizes SizesOf(const DialogResource& r) {
    return {{r.mResDialogs.size(), r.mResBranches.size(), r.mResItems.size(), r.mResExchanges.size(),
             r.mResLines.size(), r.mResTexts.size()}};
}

// Serializes the resource to memory and copies the stream out. An empty result is the sign of
// failure: no stream, a stream without bytes, or a read that gave fewer bytes than asked for.
std::vector<char> WrittenBytes(DialogResource& resource, const std::string& output) {
    const std::filesystem::path outputPath(output);
    const Ptr<DataStream> stored =
        SerializeResourceToMemory(&resource, TypeDescriptionOf<DialogResource>(),
                                  ResourceAddress(Symbol(outputPath.filename().string().c_str()), eResourceScheme_Memory),
                                  false);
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

} // namespace

// Parses the source, builds the resource from dialogs, solo items and texts in that order, numbers
// the elements, serializes them and checks the bytes before the output is replaced. Any error
// returns early, with the output not yet touched.
bool BuildLegacyDialogFile(const std::string& source, const std::string& output, std::string& error) {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        error = "cannot be read";
        return false;
    }
    // The extra parentheses keep this from being read as the declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Owns the values that the lists below point to, so it must outlive the reading of them.
    SampleJsonTree tree = ParseSampleJson(text, error);
    if (!tree) return false;
    if (!KnownMembers(tree.get(), {"dialogs", "solo items", "texts"}, error, "the dialog resource")) return false;
    // Declared before the resource, so that it is destroyed after it, on the early returns too.
    TableScope table;
    if (!table.Ok()) {
        error = "the handle table could not be made";
        return false;
    }
    DialogResource resource;
    resource.mName = std::filesystem::path(output).filename().string().c_str();
    std::vector<yajl_val> dialogs, soloItems, texts;
    // The three lists are checked for their kind before the first element is made; a missing list
    // counts as empty.
    if (!ArrayMember(tree.get(), "dialogs", dialogs, error, "the dialog resource") ||
        !ArrayMember(tree.get(), "solo items", soloItems, error, "the dialog resource") ||
        !ArrayMember(tree.get(), "texts", texts, error, "the dialog resource"))
        return false;
    // Each kind has its own set, so a dialog, a solo item and a text may share a name.
    std::set<std::string> dialogNames, soloNames, textNames;
    for (size_t d = 0; d < dialogs.size(); ++d)
        if (!ReadDialog(dialogs[d], resource, dialogNames, error, "dialog " + std::to_string(d))) return false;
    for (size_t i = 0; i < soloItems.size(); ++i) {
        DialogItem* item = nullptr;
        // Solo items are created directly in the resource, as they belong to no branch, but
        // ReadItem reads them by the same rules as branch items.
        const int32_t id = resource.CreateItem(&item);
        if (!item) {
            error = "out of memory";
            return false;
        }
        resource.mSoloItems.Push(id);
        if (!ReadItem(soloItems[i], *item, soloNames, error, "solo item " + std::to_string(i))) return false;
    }
    for (size_t t = 0; t < texts.size(); ++t) {
        const std::string what = "text " + std::to_string(t);
        std::string name;
        int32_t line = 0;
        // The order counts: UniqueName fills the name that the message of LineID uses. A missing
        // "line" arrives there as null and is refused.
        if (!KnownMembers(texts[t], {"name", "line"}, error, what) ||
            !UniqueName(texts[t], textNames, name, error, what) ||
            !LineID(SampleJsonMember(texts[t], "line"), line, error, what + " \"" + name + "\""))
            return false;
        DialogText* element = nullptr;
        // The id is listed before the element is tested; on failure the whole resource is dropped,
        // so the entry is never written.
        resource.mTexts.Push(resource.CreateNamedText(String(name.c_str()), &element));
        if (!element) {
            error = "out of memory";
            return false;
        }
        element->mLangResProxy.mLangID = line;
    }
    // Done after the last element is made, because an element added later would keep its old id.
    // Elements made indirectly, such as a dialog's first branch, are reached here too.
    KeysAsUIDs(resource.mResDialogs);
    KeysAsUIDs(resource.mResBranches);
    KeysAsUIDs(resource.mResItems);
    KeysAsUIDs(resource.mResExchanges);
    KeysAsUIDs(resource.mResLines);
    KeysAsUIDs(resource.mResTexts);

    const std::vector<char> bytes = WrittenBytes(resource, output);
    if (bytes.empty()) {
        error = "the dialog resource could not be written";
        return false;
    }
    // Read back through the engine before the output is replaced: every element, nothing purged.
    const Sizes written = SizesOf(resource);
    // The bytes are loaded under a name of their own, and the six table sizes must equal those
    // counted above. A resource that loads with one line too few fails.
    const auto readsBack = [&](const std::string&) {
        DialogResource read;
        const bool ok = ReadStoredBytes(bytes.data(), bytes.size(), output + ".check", &read,
                                        TypeDescriptionOf<DialogResource>()) &&
                        SizesOf(read) == written;
        // Cleared whether or not the check passed, while the handle table still exists.
        read.Clear();
        return ok;
    };
    return ReplaceOutput(output, bytes.data(), bytes.size(), "the dialog resource", readsBack,
                         "the written dialog resource does not read back whole", error);
}
