#pragma once

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/props/Rule.h"

// A rule-set resource (".rules"): named rules that run together, in ascending byte order of their names,
// against one logic property set (the game-logic set unless changed). The set owns its rules.
class Rules {
public:
    enum Flag : uint32_t {
        eInactive = 0x1, // set when made and after reading; cleared by SetActive(true); nothing reads it
    };

    Rules();
    // A copy holds copies of the rules: the rules belong to exactly one set.
    Rules(const Rules& other);
    Rules& operator=(const Rules& other);
    ~Rules();

    void SetLogicProps(const Handle<PropertySet>& logicProps);
    void Execute();
    void SetActive(bool active);
    // Takes ownership of the rule under the name; a rule held there before is destroyed.
    void AddRule(const String& name, Rule* rule);
    Rule* FindRule(const String& name) const;
    void ClearRules();

    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);

    Flags mFlags;
    Handle<PropertySet> mhLogicProps;
    Map<String, Rule*> mRuleMap;
};

template <>
struct MetaTypeName<Rules> {
    static constexpr auto kName = MetaName("Rules");
};
template <>
struct MetaTypeSetUp<Rules> {
    static void Describe(MetaTypeBuilder<Rules>& b);
};

extern template MetaClassDescription* TypeDescriptionOf<Map<String, Rule*>>();
