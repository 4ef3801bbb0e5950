/*
 * Keeps heap-made rules under their names, gives them a shared logic property handle and runs them
 * one after another. AddRule passes on the handle the set holds at that moment, so copying sets
 * the handle before it adds rules. Copies clone each rule, because ClearRules destroys whatever
 * the map points to. Streaming sends the described members first, then one block with the rule
 * names followed by the rule bodies; reading builds the rules aside and moves them into the map
 * only when all of them succeeded.
 */
#include "GameEngine/props/Rules.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/GameLogic.h"

ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(Map<String, Rule*>)

namespace {

// Answers success without touching the object, so a rule set keeps no name of its own.
int32_t AssignName(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return 1; }

} // namespace

Rules::Rules() {
    SetLogicProps(GameLogic::GetPropertySetHandle());
    mFlags.Set(eInactive);
}

Rules::Rules(const Rules& other) : mFlags(other.mFlags), mhLogicProps(other.mhLogicProps) {
    // Null entries are dropped, so a copy can have fewer names than its source.
    for (const auto& [name, rule] : other.mRuleMap)
        if (rule) AddRule(name, EngineNew<Rule>(*rule));
}

Rules& Rules::operator=(const Rules& other) {
    // Without this test, assigning a set to itself would destroy the rules before they could be
    // copied.
    if (this == &other) return *this;
    ClearRules();
    mFlags = other.mFlags;
    mhLogicProps = other.mhLogicProps;
    for (const auto& [name, rule] : other.mRuleMap)
        if (rule) AddRule(name, EngineNew<Rule>(*rule));
    return *this;
}

Rules::~Rules() {
    ClearRules();
    mhLogicProps.Clear();
}

void Rules::ClearRules() {
    for (auto& [name, rule] : mRuleMap) EngineDelete(rule);
    mRuleMap.clear();
}

void Rules::AddRule(const String& name, Rule* rule) {
    if (!rule) return;
    // A new name gets a null slot here. Adding the same pointer again under its own name must not
    // delete it, hence the comparison below.
    Rule*& slot = mRuleMap[name];
    if (slot != rule) EngineDelete(slot);
    slot = rule;
    rule->SetLogicProps(mhLogicProps);
}

Rule* Rules::FindRule(const String& name) const {
    auto it = mRuleMap.find(name);
    return it == mRuleMap.end() ? nullptr : it->second;
}

void Rules::SetLogicProps(const Handle<PropertySet>& logicProps) {
    mhLogicProps = logicProps;
    for (auto& [name, rule] : mRuleMap)
        if (rule) rule->SetLogicProps(logicProps);
}

void Rules::Execute() {
    for (auto& [name, rule] : mRuleMap)
        if (rule) rule->Execute();
}

void Rules::SetActive(bool active) {
    if (active)
        mFlags.Clear(eInactive);
    else
        mFlags.Set(eInactive);
}

int32_t Rules::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                           void* userData) {
    auto* rules = static_cast<Rules*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    const int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    if (result != 1) return result;
    if (!stream) return 0;
    const bool reading = stream->mMode == eMetaStream_Read;
    stream->EnterBlock();
    // The names go ahead of the bodies and tell the reader how many rules follow and where each
    // belongs. Both directions then walk this same set, so the bodies need no names beside them.
    Set<String> names;
    if (!reading)
        for (const auto& [name, rule] : rules->mRuleMap)
            if (rule) names.insert(name);
    int32_t answer = MetaPerformOperation(&names, TypeDescriptionOf<Set<String>>(), nullptr,
                                          ::MetaOperation_StreamMembers, stream);
    if (answer == 1) {
        // Read rules join the set only when all of them were read: a damaged file leaves the set as it was.
        Map<String, Rule*> read;
        for (const String& name : names) {
            Rule* rule = reading ? EngineNew<Rule>() : rules->FindRule(name);
            if (!rule) {
                answer = 0;
                break;
            }
            // Recorded before its body is read, so a rule that fails halfway is freed with the
            // others.
            if (reading) read[name] = rule;
            answer = MetaPerformOperation(rule, TypeDescriptionOf<Rule>(), nullptr, ::MetaOperation_StreamMembers, stream);
            if (answer != 1) break;
        }
        if (reading) {
            if (answer == 1) {
                // The rules read keep the game-logic set their own reading gave them.
                for (auto& [name, rule] : read) {
                    // Reading merges by name: a set holding A and B that reads B and C ends with
                    // the old A, the new B and C.
                    Rule*& slot = rules->mRuleMap[name];
                    if (slot != rule) EngineDelete(slot);
                    slot = rule;
                }
            } else {
                for (auto& [name, rule] : read) EngineDelete(rule);
            }
        }
    }
    // Failures inside the block also come through here, so each EnterBlock gets its LeaveBlock.
    stream->LeaveBlock();
    if (answer != 1) return answer;
    rules->mFlags.Set(eInactive);
    return 1;
}

void MetaTypeSetUp<Rules>::Describe(MetaTypeBuilder<Rules>& b) {
    b.Extension("rules");
    b.Member("mFlags", &Rules::mFlags);
    b.Member("mhLogicProps", &Rules::mhLogicProps);
    // Left out of the default member pass because MetaOperation_StreamMembers writes and reads the
    // rules itself.
    b.Member("mRuleMap", &Rules::mRuleMap, MetaFlag_NotSerialized);
    b.Operation(MetaOperation_StreamMembers, &Rules::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_AssignName, &AssignName);
}
