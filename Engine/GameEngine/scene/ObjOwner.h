#pragma once

#include "GameEngine/core/Symbol.h"

#include <cstdint>

struct JSONBuffer;
struct MetaClassDescription;

// One named, typed attachment of an ObjOwner. Records come from the "ObjData" pool.
struct ObjData {
    ObjData* mpPrev = nullptr;
    ObjData* mpNext = nullptr;
    Symbol mName;
    MetaClassDescription* mpType = nullptr;
    void* mpObject = nullptr; // owned: destroyed through mpType with its record
};

// Holds a list of named, typed attachments and destroys them with itself.
class ObjOwner {
public:
    ObjOwner() = default;
    ObjOwner(const ObjOwner&) = delete;
    ObjOwner& operator=(const ObjOwner&) = delete;
    ~ObjOwner();

    // Appends an attachment; the owner takes the object (made by the type's New) and deletes it through
    // the type. False, with nothing taken, when no record can be had or an argument is null.
    bool AddObjData(void* object, MetaClassDescription* type, const Symbol& name);
    // A JSON meta stream's decoded sub-stream bytes, kept as long as the stream lives.
    bool AddJSONBuffer(JSONBuffer* buffer, const Symbol& name);
    // The first attachment with that name and type, or null.
    void* FindObjData(const Symbol& name, const MetaClassDescription* type) const;
    // Removes and destroys every attachment through its type description.
    void RemoveAllObjData();

    int32_t ObjDataCount() const { return mObjDataCount; }
    ObjData* FirstObjData() const { return mpFirstObjData; }

private:
    int32_t mObjDataCount = 0;
    ObjData* mpFirstObjData = nullptr;
    ObjData* mpLastObjData = nullptr;
};
