#include "GameEngine/props/PropertySetStream.h"

#include "GameEngine/props/PropertySet.h"

namespace PropertySetStream {

int32_t StreamMembers(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Fail; }
int32_t StreamFinish(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }
int32_t LoadResource(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_NotApplicable; }
int32_t SaveResource(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_NotApplicable; }
int32_t CopyResource(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_NotApplicable; }
int32_t DeleteResource(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_NotApplicable; }
int32_t StreamHandle(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Fail; }
int32_t StreamParentList(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Fail; }
int32_t FinishParentList(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }

} // namespace PropertySetStream

bool PropertySet::ReadJson(const Ptr<DataStream>&) { return false; }
void PropertySet::LeaveLoadBatch() {}
