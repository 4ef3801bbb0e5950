/*
 * Gives the meta system one container member for each of the two records, and instantiates both
 * type descriptions here.
 */
#include "GameEngine/props/NamedValueSets.h"

#include "GameEngine/meta/MetaTrivialOperations.h"

void MetaTypeSetUp<StringFilter>::Describe(MetaTypeBuilder<StringFilter>& b) {
    b.Member("mFilterStrings", &StringFilter::mFilterStrings);
}

void MetaTypeSetUp<ResourceGroups>::Describe(MetaTypeBuilder<ResourceGroups>& b) {
    b.Member("mGroups", &ResourceGroups::mGroups);
    // ResourceGroups answers this operation with MetaOpSucceed; StringFilter registers none.
    b.Operation(MetaOperation_Reserved4, &MetaOpSucceed);
}

template MetaClassDescription* TypeDescriptionOf<StringFilter>();
template MetaClassDescription* TypeDescriptionOf<ResourceGroups>();
