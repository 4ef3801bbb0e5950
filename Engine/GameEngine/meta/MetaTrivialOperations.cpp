#include "GameEngine/meta/MetaTrivialOperations.h"

#include "GameEngine/meta/MetaStateChecksum.h"

#include <cstring>

int32_t MetaOpSucceed(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }

int32_t MetaOpFail(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Fail; }

int32_t MetaOpWriteZero(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (userData) std::memset(userData, 0, sizeof(uint32_t));
    return eMetaOp_Succeed;
}

int32_t MetaOpStateChecksumAlwaysSucceeds(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                          void* userData) {
    MetaDefaultStateChecksum(object, type, member, userData);
    return eMetaOp_Succeed;
}
