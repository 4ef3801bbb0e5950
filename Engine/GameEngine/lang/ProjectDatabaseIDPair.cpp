/*
 * Describes the pair's two fields to the meta system under their own names.
 */
#include "GameEngine/lang/ProjectDatabaseIDPair.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<ProjectDatabaseIDPair>::Describe(MetaTypeBuilder<ProjectDatabaseIDPair>& b) {
    b.Member("mProjectID", &ProjectDatabaseIDPair::mProjectID);
    b.Member("mDBID", &ProjectDatabaseIDPair::mDBID);
}
