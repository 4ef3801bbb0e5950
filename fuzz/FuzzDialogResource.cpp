// Target of the older dialog resource (".dlg"): a binary meta stream read into a resource that already holds
// an element, so a failed read must leave it and a successful one must replace what it displaces. What reads
// keeps its lists pointing at nothing or at its own elements, answers its look-ups and writes back.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/dialog/DialogBranch.h"
#include "GameEngine/dialog/DialogDialog.h"
#include "GameEngine/dialog/DialogExchange.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dialog/DialogLine.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/stream/DataStreamMemory.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Reads a fuzz input into a dialog resource that already holds one text, then probes the result
// and aborts on a broken promise. Dialogs and solo items that are found must point back to this
// resource, and a full read must serialize to a non-empty byte vector. The seed builder shares the
// start-up and the writer with the target, so its seeds are in the format the target reads.
void DialogResourceRequire(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "dlg fuzz target: %s\n", what);
    std::abort();
}

void StartDialogResourceTarget() {
    FuzzStartEngine();
    TypeDescriptionOf<Rule>();
    TypeDescriptionOf<DialogResource>();
}

// Writes the members, then the finishing pass, into a memory stream and copies that stream out
// from offset 0. An empty vector means the stream did not open or gave nothing back, which
// FuzzDialogResource treats as a failure.
std::vector<uint8_t> WrittenDialogResource(DialogResource& resource) {
    Ptr<DataStream> out = CreateMemoryStream(Symbol("fuzz.seed"), 0x1000, eMemoryStreamAlloc_EngineHeap);
    MetaStream stream;
    bool compress = false;
    if (!stream.Open(out, eMetaStream_Write, &compress)) return {};
    MetaClassDescription* type = TypeDescriptionOf<DialogResource>();
    MetaPerformOperation(&resource, type, nullptr, MetaOperation_StreamMembers, &stream);
    MetaPerformOperation(&resource, type, nullptr, MetaOperation_StreamFinish, &stream);
    stream.Close();
    std::vector<uint8_t> bytes(out->GetSize());
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    op.mOffset = 0;
    out->Read(op);
    // A short read would leave zero bytes at the end of the vector; the cut keeps only what was
    // transferred.
    bytes.resize(op.mTransferred);
    return bytes;
}

} // namespace

int FuzzDialogResource(const uint8_t* data, size_t size) {
    StartDialogResourceTarget();
    DialogResource resource;
    DialogText* kept = nullptr;
    resource.mTexts.Push(resource.CreateNamedText(String("kept"), &kept));
    MetaClassDescription* type = TypeDescriptionOf<DialogResource>();
    MetaStream stream;
    // Starts as a failure so that a stream that does not open is held to the same rule as a failed
    // read.
    int32_t result = eMetaOp_Fail;
    if (stream.Open(FuzzStreamOf(data, size, "fuzz.dlg"), eMetaStream_Read, nullptr)) {
        result = MetaPerformOperation(&resource, type, nullptr, MetaOperation_StreamMembers, &stream);
        if (result == eMetaOp_Succeed)
            result = MetaPerformOperation(&resource, type, nullptr, MetaOperation_StreamFinish, &stream);
        stream.Close();
    }
    // The comparison is by address: a new text with the same name would not pass.
    if (result != eMetaOp_Succeed && resource.mTexts.GetSize() == 1)
        DialogResourceRequire(resource.GetText(0) == kept, "a failed read changed the resource");
    // Runs one step past both ends: with two dialogs the indexes are -1, 0, 1 and 2, and an index
    // that yields null is skipped.
    for (int32_t i = -1; i <= resource.mDialogs.GetSize(); ++i)
        if (DialogDialog* dialog = resource.GetDialog(i))
            DialogResourceRequire(dialog->GetResource() == &resource, "a listed dialog of another resource");
    for (int32_t i = -1; i <= resource.mSoloItems.GetSize(); ++i)
        if (DialogItem* item = resource.GetSoloItem(i))
            DialogResourceRequire(item->GetResource() == &resource, "a listed item of another resource");
    // The results are dropped; the look-ups only have to come back, found or not, on whatever the
    // read left.
    resource.FindDialog(String("greeting"));
    resource.FindSoloItem(String("Guard"), false);
    resource.FindText(String("kept"));
    if (result == eMetaOp_Succeed)
        DialogResourceRequire(!WrittenDialogResource(resource).empty(), "a resource read that does not write back");
    resource.Clear();
    return 0;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> FuzzDialogResourceSeeds() {
    StartDialogResourceTarget();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    DialogResource empty;
    seeds.emplace_back("empty", WrittenDialogResource(empty));

    DialogResource small;
    DialogDialog* dialog = nullptr;
    small.mDialogs.Push(small.CreateDialog(&dialog));
    dialog->mName = "greeting";
    // Relies on a new dialog having a branch at index 0 already; the result is one exchange with
    // two lines, of language ids 11 and 12.
    DialogExchange* exchange = dialog->GetBranch(0)->AddNewItem()->AddNewExchange();
    exchange->AddNewLine()->mLangResProxy.mLangID = 11;
    exchange->AddNewLine()->mLangResProxy.mLangID = 12;
    DialogItem* guard = nullptr;
    small.mSoloItems.Push(small.CreateNamedItem(String("Guard"), &guard));
    guard->AddNewExchange()->AddNewLine();
    small.mTexts.Push(small.CreateNamedText(String("Welcome")));
    seeds.emplace_back("greeting", WrittenDialogResource(small));
    // The same with its lists emptied: a load that purges everything but the solo item.
    small.mDialogs.Clear();
    small.mTexts.Clear();
    seeds.emplace_back("orphans", WrittenDialogResource(small));
    small.Clear();
    return seeds;
}
