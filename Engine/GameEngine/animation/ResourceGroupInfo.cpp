/*
 * Describes the two settings of an animation group to the meta system and gives PropertySet a
 * typed pointer lookup for them.
 */
#include "GameEngine/animation/ResourceGroupInfo.h"

#include "GameEngine/props/PropertySet.h"

void MetaTypeSetUp<ResourceGroupInfo>::Describe(MetaTypeBuilder<ResourceGroupInfo>& b) {
    b.Member("mColor", &ResourceGroupInfo::mColor);
    b.Member("mPriority", &ResourceGroupInfo::mPriority);
}

ResourceGroupInfo* PropertySet::GetResourceGroupInfo(const Symbol& key, bool searchParents) {
    return GetKeyValuePtr<ResourceGroupInfo>(key, searchParents);
}
