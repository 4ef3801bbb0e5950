#pragma once

#include <cstdint>

#include "GameEngine/containers/Map.h"
#include "GameEngine/dlg/DlgObjID.h"
#include "GameEngine/dlg/model/DlgDescribed.h"
#include "GameEngine/lang/LanguageResProxy.h"
#include "GameEngine/resource/UID.h"

// One spoken line of an Exchange node: its id in the node's collection, its dialog id and its localized text.
class DlgLine : public UID::Owner, public DlgObjIDOwner {
public:
    DlgLine() = default;
    DlgLine(const DlgLine&) = default;
    DlgLine& operator=(const DlgLine&) = default;
    ~DlgLine() override = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    LanguageResProxy mLangResProxy;
};

DLG_DESCRIBED(DlgLine, "DlgLine")

// The lines of an Exchange node by id, in ascending order, with the generator of the next id.
class DlgLineCollection : public UID::Generator {
public:
    DlgLineCollection() = default;
    DlgLineCollection(const DlgLineCollection&) = default;
    DlgLineCollection& operator=(const DlgLineCollection&) = default;
    ~DlgLineCollection() override = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    // The line of the id, or null.
    DlgLine* FindLine(int32_t id);
    // A new line under the next id, or null when out of memory.
    DlgLine* AddLine();
    // Removes every line and numbers from 1 again.
    void Clear();

    Map<int, DlgLine> mLines;
};

DLG_DESCRIBED(DlgLineCollection, "DlgLineCollection")
