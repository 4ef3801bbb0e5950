#pragma once

#include <cstdint>

#include "GameEngine/core/TaskOwner.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

// The dialog-tree resource (".dlog"). Its contents and loading come with the dialog tree model; here it is
// a task owner that reports its own type, so that handles to it can be held, stored and read and its
// description can make one. A tree is never copied: the description has no copy.
class Dlg : public TaskOwner {
public:
    // The engine's descriptions make trees with the flag 0; what other values select comes with the model.
    explicit Dlg(int32_t flag = 0) { static_cast<void>(flag); }
    Dlg(const Dlg&) = delete;
    Dlg& operator=(const Dlg&) = delete;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }
};

template <>
struct MetaTypeName<Dlg> {
    static constexpr auto kName = MetaName("Dlg");
};
template <>
struct MetaTypeSetUp<Dlg> {
    static void Describe(MetaTypeBuilder<Dlg>& b);
};
