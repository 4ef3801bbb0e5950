// Target of the rule-set (".rules") reader. The rules read are then run against a logic set that holds
// some of the keys they name, so conditions and actions meet values of every kind the file can give.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/animation/NumericValueOperations.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/Rules.h"
#include "GameEngine/resource/ResourceOperations.h"

#include <cstdio>
#include <cstdlib>

int FuzzRuleSet(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    TypeDescriptionOf<Rules>();
    RegisterComparisonOperations();
    RegisterArithmeticOperations();
    // Declared before the rules: their items name it as a parent until they go.
    PropertySet logic;
    Handle<PropertySet> handle = logic.GetHandleToSelf();
    Rules rules;
    MetaStream stream;
    if (!stream.Open(FuzzStreamOf(data, size, "fuzz.rules"), eMetaStream_Read, nullptr)) return 0;
    const int32_t result =
        MetaPerformOperation(&rules, TypeDescriptionOf<Rules>(), nullptr, MetaOperation_StreamMembers, &stream);
    stream.Close();
    if (result != eMetaOp_Succeed && !rules.mRuleMap.empty()) {
        std::fprintf(stderr, "rule-set fuzz target: a failed read left rules behind\n");
        std::abort();
    }
    logic.SetKeyValue<int32_t>(Symbol("Coins"), 3, true);
    logic.SetKeyValue<float>(Symbol("Ratio"), 0.5f, true);
    logic.SetKeyValue<bool>(Symbol("Dusk"), true, true);
    logic.SetKeyValue<String>(Symbol("Name"), String("fuzz"), true);
    rules.SetLogicProps(handle);
    rules.Execute();
    rules.Execute();
    if (SerializeResourceToMemory(&rules, TypeDescriptionOf<Rules>(),
                                  ResourceAddress(Symbol("fuzz.rules"), eResourceScheme_Memory), false) == nullptr) {
        std::fprintf(stderr, "rule-set fuzz target: a rule set read does not write back\n");
        std::abort();
    }
    rules.ClearRules();
    return 0;
}
