#pragma once

#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/SerializedVersionInfo.h"

namespace testsupport {

// What the engine's start-up type registration does for the meta core.
inline void InstallMetaCore() {
    MetaInstallVersionInfo();
    MetaInstallIntrinsicTypes();
    MetaInstallStateChecksum();
}

// Undoes InstallMetaCore's defaults and version registry; descriptions already built are kept.
inline void UninstallMetaCore() {
    SerializedVersionInfo::SetStore(nullptr);
    SerializedVersionInfo::ClearRegistry();
    MetaSetDefaultOperation(MetaOperation_Convert, nullptr);
    MetaSetDefaultOperation(MetaOperation_StateChecksum, nullptr);
    MetaSetDefaultOperation(MetaOperation_BuildVersionInfo, nullptr);
    MetaSetVersionInfoSource(nullptr, nullptr);
}

} // namespace testsupport
