#include "GameEngine/render/RxEffectBinary.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaTrivialOperations.h"

int32_t RxEffectBinary::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                    void* userData) {
    return MetaDefaultStreamMembers(object, type, member, userData);
}

int32_t RxEffectBinary::MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                   void* userData) {
    return MetaDefaultStreamFinish(object, type, member, userData);
}

int32_t RxEffectBinary::MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type,
                                                       MetaMemberEntry* member, void* userData) {
    return MetaDefaultAttachToHandle(object, type, member, userData);
}

int32_t RxEffectBinary::MetaOperation_DeleteUnloadedObject(void*, MetaClassDescription*, MetaMemberEntry*, void*) {
    return eMetaOp_Succeed;
}

int32_t RxEffectBinary::MetaOperation_QueryVideoMemory(void* object, MetaClassDescription* type,
                                                       MetaMemberEntry* member, void* userData) {
    return MetaOpWriteZero(object, type, member, userData);
}

void MetaTypeSetUp<RxEffectBinary>::Describe(MetaTypeBuilder<RxEffectBinary>& b) {
    b.Extension("rxfxb");
    b.AddFlags(MetaFlag_VideoMemory);
    b.Member("mStateCrc", &RxEffectBinary::mStateCrc);
    b.Member("mVersion", &RxEffectBinary::mVersion);
    b.Member("mEffectType", &RxEffectBinary::mEffectType);
    b.Member("mEffectFeatures", &RxEffectBinary::mEffectFeatures);
    b.Member("mEffectTechnique", &RxEffectBinary::mEffectTechnique);
    b.Operation(MetaOperation_StreamMembers, &RxEffectBinary::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_StreamFinish, &RxEffectBinary::MetaOperation_StreamFinish);
    b.Operation(MetaOperation_OnAttachToHandle, &RxEffectBinary::MetaOperation_OnAttachToHandle);
    b.Operation(MetaOperation_DeleteUnloadedObject, &RxEffectBinary::MetaOperation_DeleteUnloadedObject);
    b.Operation(MetaOperation_QueryVideoMemory, &RxEffectBinary::MetaOperation_QueryVideoMemory);
}
