// The target of the input map reader: ".imap" files.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/app/InputMapper.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// What the engine does with a mapper it loaded: every mapping's name, its code's name, the edits scripts
// make, a write and a second read of what was written.
void WalkMapper(InputMapper& mapper) {
    mapper.GetName();
    for (int32_t i = 0; i < mapper.GetEventCount(); ++i) {
        const InputMapper::EventMapping* mapping = mapper.GetEvent(i);
        InputMapper::GetInputCodeName(mapping->mInputCode);
        mapper.SetScriptFunction(i, mapping->mScriptFunction);
    }
    InputMapper copy(mapper);
    copy.DeleteEvent(copy.GetEventCount());
    copy.AddEvent(1, 0, String("Fuzz"), -1);
    if (Ptr<DataStream> written = mapper.WriteToStream()) {
        const uint64_t size = written->GetSize();
        std::vector<uint8_t> bytes(size_t(std::min<uint64_t>(size, 1u << 24)));
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        op.mOffset = 0;
        if (bytes.empty() || !written->Read(op)) std::abort();
        // What the writer wrote must read back as the same mapper.
        std::unique_ptr<InputMapper> again = InputMapper::ReadFromMemory(bytes.data(), op.mTransferred);
        if (!again || again->GetName() != mapper.GetName() || again->GetEventCount() != mapper.GetEventCount())
            std::abort();
        for (int32_t i = 0; i < mapper.GetEventCount(); ++i) {
            const InputMapper::EventMapping& a = mapper.GetEvents()[i];
            const InputMapper::EventMapping& b = again->GetEvents()[i];
            if (a.mInputCode != b.mInputCode || a.mEvent != b.mEvent || a.mScriptFunction != b.mScriptFunction ||
                a.mControllerIndexOverride != b.mControllerIndexOverride)
                std::abort();
        }
    }
}

} // namespace

int FuzzInputMap(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    std::unique_ptr<InputMapper> mapper = InputMapper::ReadFromMemory(data, size);
    if (mapper) WalkMapper(*mapper);
    return 0;
}
