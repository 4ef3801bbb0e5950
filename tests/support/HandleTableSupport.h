#pragma once

#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

namespace testsupport {

// Ends a test's handle table: objects still held by records belong to whoever would unload them, so they are
// deleted here (the table would only forget them); then the empty record and the table go.
inline void DeleteObjectsAndDestroyHandleTable() {
    HandleObjectInfoTable::VisitAll(
        [](HandleObjectInfo* record, void*) {
            if (void* object = record->GetObject()) {
                record->GetTypeDescription()->Delete(object);
                record->mpObject.store(nullptr);
            }
            return int32_t(HandleObjectInfoTable::eVisitContinue);
        },
        nullptr);
    HandleObjectInfo::ReleaseEmptyRecord();
    HandleObjectInfoTable::Destroy();
}

} // namespace testsupport
