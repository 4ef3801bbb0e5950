#include "GameEngine/chore/ActingCommand.h"

#include "GameEngine/animation/AgentMap.h"
#include "GameEngine/chore/ActingPaletteClass.h"
#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/chore/StyleGuideMapper.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/dlg/ActorAgentMapper.h"
#include "GameEngine/scene/Agent.h"

#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

void TokenStateMachine::AddState(const String& name, int32_t accepting, EntryAction entry) {
    if (mStates.find(name) != mStates.end()) return;
    State& state = mStates[name];
    state.mName = name;
    state.mAccepting = accepting;
    state.mpEntry = entry;
}

bool TokenStateMachine::AddTransition(const String& from, const String& kind, const String& to) {
    const auto found = mStates.find(from);
    const State* target = FindState(to);
    if (found == mStates.end() || !target) return false;
    for (auto& [existing, next] : found->second.mTransitions)
        if (existing == kind) {
            next = target;
            return true;
        }
    found->second.mTransitions.emplace_back(kind, target);
    return true;
}

const TokenStateMachine::State* TokenStateMachine::FindState(const String& name) const {
    const auto found = mStates.find(name);
    return found == mStates.end() ? nullptr : &found->second;
}

TokenStateMachine::Cursor TokenStateMachine::Begin(ActingCommand& command) const {
    Cursor cursor;
    cursor.mpState = FindState(mStartState);
    cursor.mAccepting = cursor.mpState ? cursor.mpState->mAccepting : 0;
    cursor.mpCommand = &command;
    return cursor;
}

bool TokenStateMachine::Step(Cursor& cursor, const String& word) const {
    if (!cursor.mpState || !cursor.mpCommand) return false;
    const String& token = mpClassifier ? mpClassifier(word, *cursor.mpCommand) : word;
    const State* next = nullptr;
    // Kinds are short and few: the first byte tells most apart without a call to compare the rest.
    const size_t size = token.size();
    const char first = size ? token[0] : '\0';
    for (const auto& [kind, target] : cursor.mpState->mTransitions)
        if (kind.size() == size && (size == 0 || (kind[0] == first && kind == token))) {
            next = target;
            break;
        }
    if (!next) return false;
    cursor.mpState = next;
    cursor.mAccepting = next->mAccepting;
    if (next->mpEntry) next->mpEntry(word, *cursor.mpCommand);
    return true;
}

namespace {

constexpr int32_t kMaxPhraseWords = 8;

// Where the word from at ends: the first space or comma, or the text's end. Eight bytes at a time while eight
// remain (a word is a few bytes: one step finds most ends), then byte by byte.
size_t WordEnd(std::string_view text, size_t at) {
    constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    for (; at + 8 <= text.size(); at += 8) {
        uint64_t bytes;
        std::memcpy(&bytes, text.data() + at, 8);
        if constexpr (std::endian::native == std::endian::little) {
            // A byte equal to the separator is zero after the xor; the lowest marked byte is the first such
            // (a borrow can mark only bytes above a zero one).
            const uint64_t spaces = bytes ^ (kOnes * ' '), commas = bytes ^ (kOnes * ',');
            const uint64_t found = ((spaces - kOnes) & ~spaces & kHighs) | ((commas - kOnes) & ~commas & kHighs);
            if (found) return at + size_t(std::countr_zero(found) / 8);
        } else {
            break;
        }
    }
    while (at < text.size() && text[at] != ' ' && text[at] != ',') ++at;
    return at;
}

bool IsOneOf(const String& word, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
        if (word.EqualsNoCase(name)) return true;
    return false;
}

// What one parse asks of the actor maps, asked once: otherwise every word would look the maps up again and
// (with no map) tell the console so each time. Set by Parse for its own duration.
struct ParseLookups {
    bool mbActorMap = false;
    // The speaker's style guide comes from the scene's actor map only: without that map no word names a
    // palette class, so a word is not searched for a dash nor the guide looked up.
    bool mbGuideMap = true;
    // Without any agent no word names one: the name's CRC is not worth making.
    bool mbAnyAgent = true;
    bool mbGuideKnown[2] = {false, false};
    String mGuideActor[2];
    StyleGuide* mpGuide[2] = {nullptr, nullptr};
};
thread_local ParseLookups* tpLookups = nullptr;

// Also tells whether the scene's actor map is there (with or without agents).
bool AnyActorMap(bool& olderMap) {
    AgentMap* older = GetActorAgentMap().GetObject();
    olderMap = older != nullptr;
    if (older && older->HasAgents()) return true;
    return ActorAgentMapper::GetMapHandle().GetObject() != nullptr;
}

// Without any actor map no word names an actor.
bool IsActorWord(const String& word) {
    if (tpLookups && !tpLookups->mbActorMap) return false;
    return ActorAgentMapper::IsActor(word);
}

// The speaker's style guide: the main one (first model without a dash) or the body one (first with a
// dash), replaced when the project's override map names a replacement.
StyleGuide* LookUpActorStyleGuide(const String& actor, bool body) {
    Handle<StyleGuide> guide;
    GetActorStyleGuideHandle(actor, guide, body);
    if (!guide.GetHandleObjectInfo()) return nullptr;
    Handle<StyleGuide> replacement = GetStyleGuideOverride(guide);
    if (replacement.GetHandleObjectInfo()) guide = replacement;
    return guide.GetObject();
}

StyleGuide* ActorStyleGuide(const String& actor, bool body) {
    if (!tpLookups) return LookUpActorStyleGuide(actor, body);
    ParseLookups& lookups = *tpLookups;
    if (!lookups.mbGuideMap) return nullptr;
    const int32_t which = body ? 1 : 0;
    if (!lookups.mbGuideKnown[which] || lookups.mGuideActor[which] != actor) {
        lookups.mpGuide[which] = LookUpActorStyleGuide(actor, body);
        lookups.mGuideActor[which] = actor;
        lookups.mbGuideKnown[which] = true;
    }
    return lookups.mpGuide[which];
}

bool IsFloatWord(const String& word) {
    // A word that starts with a letter reads as a number only as "inf" or "nan" (which strtof knows): the
    // others are let go before the slow read.
    const char first = word.empty() ? '\0' : word[0];
    const char lower = char(first | 0x20);
    if (lower >= 'a' && lower <= 'z' && lower != 'i' && lower != 'n') return false;
    // A leading digit other than 0 reads as at least 1 (the read stops at the first byte it cannot take).
    if (first >= '1' && first <= '9') return true;
    const float value = std::strtof(word.c_str(), nullptr);
    return std::fabs(value) > 1e-6f || IsOneOf(word, {"0", ".0", "0.0"});
}

void SetParam(ActingCommand& command, const char* key, const String& value) { command.mParams[String(key)] = value; }

void OnActor(const String& word, ActingCommand& command) {
    command.mActor = word;
    command.mActor.ToUpper();
}
void OnLook(const String&, ActingCommand& command) { command.mTarget = ActingCommand::eTargetLook; }
void OnAct(const String&, ActingCommand& command) { command.mTarget = ActingCommand::eTargetAct; }
void OnStop(const String&, ActingCommand& command) { command.mKind = ActingCommand::eStop; }
void OnPause(const String&, ActingCommand& command) { command.mKind = ActingCommand::ePause; }
void OnSilent(const String&, ActingCommand& command) { command.mKind = ActingCommand::eSilent; }
void OnAlias(const String&, ActingCommand& command) { command.mKind = ActingCommand::eAlias; }
void OnNaturalModifier(const String& word, ActingCommand& command) {
    String lower = word;
    SetParam(command, "natlangmod", lower.ToLower());
}
void OnLookTarget(const String& word, ActingCommand& command) {
    String target = word;
    if (IsActorWord(word)) target.ToUpper();
    SetParam(command, "looktarget", target);
}
void OnPauseTime(const String& word, ActingCommand& command) { SetParam(command, "pausetime", word); }
void OnImmediately(const String&, ActingCommand& command) {
    command.mKind = ActingCommand::ePause;
    SetParam(command, "pausetime", String("0"));
}
void OnLineLength(const String& word, ActingCommand& command) { SetParam(command, "linelength", word); }
void OnAliasId(const String& word, ActingCommand& command) { SetParam(command, "aliasid", word); }

TokenStateMachine BuildGrammar() {
    TokenStateMachine grammar;
    grammar.mStartState = "START";
    grammar.mpClassifier = &ClassifyActingWord;
    const struct {
        const char* name;
        int32_t accepting;
        TokenStateMachine::EntryAction entry;
    } states[] = {
        {"START", 0, nullptr},
        {"ACTOR", 0, &OnActor},
        {"LOOK", 0, &OnLook},
        {"ACT", 0, &OnAct},
        {"STOP", 1, &OnStop},
        {"PAUSE", 1, &OnPause},
        {"SILENT", 1, &OnSilent},
        {"STOPLOOK", 1, &OnLook},
        {"STOPACT", 1, &OnAct},
        {"LOOKPREPOSITION", 0, nullptr},
        {"NATLANGMOD", 0, &OnNaturalModifier},
        {"PALCLASS", 1, &ResolveActingPaletteClass},
        {"LOOKTARGET", 1, &OnLookTarget},
        {"MODPALCLASS", 1, &ResolveActingPaletteClass},
        {"PAUSETIME", 1, &OnPauseTime},
        {"IMMEDIATELY", 1, &OnImmediately},
        {"LINELENGTH", 1, &OnLineLength},
        {"ALIAS", 0, &OnAlias},
        {"ALIASID", 1, &OnAliasId},
    };
    for (const auto& state : states) grammar.AddState(state.name, state.accepting, state.entry);
    const struct {
        const char* from;
        const char* kind;
        const char* to;
    } transitions[] = {
        {"START", "actor", "ACTOR"},
        {"START", "look", "LOOK"},
        {"START", "act", "ACT"},
        {"START", "palclass", "PALCLASS"},
        {"START", "stop", "STOP"},
        {"START", "natlangmod", "NATLANGMOD"},
        {"START", "pause", "PAUSE"},
        {"START", "immediately", "IMMEDIATELY"},
        {"START", "silent", "SILENT"},
        {"START", "alias", "ALIAS"},
        {"ACTOR", "look", "LOOK"},
        {"ACTOR", "act", "ACT"},
        {"ACTOR", "palclass", "PALCLASS"},
        {"ACTOR", "stop", "STOP"},
        {"ACTOR", "natlangmod", "NATLANGMOD"},
        {"LOOK", "preposition", "LOOKPREPOSITION"},
        {"LOOK", "agent", "LOOKTARGET"},
        {"LOOK", "actor", "LOOKTARGET"},
        {"LOOK", "cam", "LOOKTARGET"},
        {"ACT", "natlangmod", "NATLANGMOD"},
        {"ACT", "palclass", "PALCLASS"},
        {"STOP", "look", "STOPLOOK"},
        {"STOP", "act", "STOPACT"},
        {"STOP", "palclass", "PALCLASS"},
        {"STOP", "natlangmod", "NATLANGMOD"},
        {"STOPLOOK", "preposition", "LOOKPREPOSITION"},
        {"STOPLOOK", "agent", "LOOKTARGET"},
        {"STOPLOOK", "actor", "LOOKTARGET"},
        {"STOPLOOK", "cam", "LOOKTARGET"},
        {"STOPACT", "natlangmod", "NATLANGMOD"},
        {"STOPACT", "palclass", "PALCLASS"},
        {"LOOKPREPOSITION", "agent", "LOOKTARGET"},
        {"LOOKPREPOSITION", "actor", "LOOKTARGET"},
        {"LOOKPREPOSITION", "cam", "LOOKTARGET"},
        {"NATLANGMOD", "palclass", "MODPALCLASS"},
        {"PAUSE", "float", "PAUSETIME"},
        {"SILENT", "float", "LINELENGTH"},
        {"ALIAS", "float", "ALIASID"},
    };
    for (const auto& transition : transitions) grammar.AddTransition(transition.from, transition.kind, transition.to);
    return grammar;
}

} // namespace

const TokenStateMachine& GetActingCommandGrammar() {
    static const TokenStateMachine grammar = BuildGrammar();
    return grammar;
}

namespace {

// The token kinds, made once: a word is classified as one of these or as itself.
struct TokenKinds {
    String mActor{"actor"}, mAgent{"agent"}, mLook{"look"}, mAct{"act"}, mStop{"stop"}, mSilent{"silent"},
        mNatLangMod{"natlangmod"}, mPreposition{"preposition"}, mFloat{"float"}, mPalClass{"palclass"};
};

const TokenKinds& Kinds() {
    static const TokenKinds kinds;
    return kinds;
}

// The grammar's own words, told apart by length first: most words are compared with one keyword or none.
// The word in any case against a keyword of as many lower-case letters: a byte matches a letter exactly when
// it does with its case bit set. Inline, as every word of every command meets several keywords.
bool IsKeyword(const String& word, std::string_view keyword) {
    const char* const text = word.data();
    for (size_t i = 0; i < keyword.size(); ++i)
        if ((text[i] | 0x20) != keyword[i]) return false;
    return true;
}

const String* KeywordKind(const String& word, const TokenKinds& k) {
    switch (word.size()) {
    case 1: return IsKeyword(word, "s") ? &k.mSilent : nullptr;
    case 2: return IsKeyword(word, "at") || IsKeyword(word, "in") || IsKeyword(word, "on") ? &k.mPreposition : nullptr;
    case 3: return IsKeyword(word, "act") ? &k.mAct : nullptr;
    case 4:
        if (IsKeyword(word, "look")) return &k.mLook;
        if (IsKeyword(word, "stop")) return &k.mStop;
        return IsKeyword(word, "very") ? &k.mNatLangMod : nullptr;
    case 6: return IsKeyword(word, "acting") ? &k.mAct : nullptr;
    case 7:
        if (IsKeyword(word, "looking")) return &k.mLook;
        return IsKeyword(word, "towards") ? &k.mPreposition : nullptr;
    case 8: return IsKeyword(word, "slightly") ? &k.mNatLangMod : nullptr;
    default: return nullptr;
    }
}

} // namespace

const String& ClassifyActingWord(const String& word, ActingCommand& command) {
    const TokenKinds& k = Kinds();
    if (IsActorWord(word)) return k.mActor;
    // By name only: a word that names no agent is not worth keeping among the known names.
    if ((!tpLookups || tpLookups->mbAnyAgent) && Agent::FindAgent(Symbol(CRC64StringNoCase(0, word.c_str()))))
        return k.mAgent;
    if (const String* keyword = KeywordKind(word, k)) return *keyword;
    if (IsFloatWord(word)) return k.mFloat;
    if (!command.mActor.empty() && (!tpLookups || tpLookups->mbGuideMap)) {
        const size_t dash = word.find('-');
        const bool body = dash != String::npos;
        StyleGuide* guide = ActorStyleGuide(command.mActor, body);
        if (guide && guide->FindPaletteClassByName(body ? String(word.substr(dash + 1)) : word))
            return k.mPalClass;
    }
    return word;
}

void ResolveActingPaletteClass(const String& word, ActingCommand& command) {
    String lower = word;
    lower.ToLower();
    const bool body = lower.StartsWith("body-");
    const String className = body ? String(word.substr(5)) : word;
    String actor = command.mActor;
    if (body) actor += "-body";
    StyleGuide* guide = ActorStyleGuide(command.mActor, body);
    const bool found = guide && guide->FindPaletteClassByName(className);
    SetParam(command, "palclass", word);
    SetParam(command, "stylename", found ? actor : String());
}

bool ActingCommand::Parse(std::string_view text, const String& actor) {
    ParseLookups lookups;
    lookups.mbActorMap = AnyActorMap(lookups.mbGuideMap);
    // Every named agent is a live one: the list's head answers at once, where the name set walks its trees.
    lookups.mbAnyAgent = !Agent::AgentList().IsEmpty();
    struct Scope {
        explicit Scope(ParseLookups* lookups) : mpOuter(tpLookups) { tpLookups = lookups; }
        ~Scope() { tpLookups = mpOuter; }
        ParseLookups* mpOuter;
    } scope(&lookups);
    mActor = actor;
    const TokenStateMachine& grammar = GetActingCommandGrammar();
    // The shared grammar never changes once built: its start state is found once, not by name every parse.
    static const TokenStateMachine::State* const start = grammar.FindState(grammar.mStartState);
    TokenStateMachine::Cursor cursor;
    cursor.mpState = start;
    cursor.mAccepting = start ? start->mAccepting : 0;
    cursor.mpCommand = this;
    // Words that fit nowhere alone start phrases that the following words may complete ("Old Guard"). Names
    // run to a few words: longer phrases are let go, so a long text costs no more than a short one per word
    // and the phrases fit a fixed array (their texts keep their storage from one word to the next).
    struct Phrase {
        String mText;
        int32_t mWords = 0;
    };
    Phrase pending[kMaxPhraseWords];
    int32_t pendingCount = 0;
    String word;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == ',')) ++at;
        size_t end = WordEnd(text, at);
        if (end == at) break;
        word.assign(text.data() + at, end - at);
        at = end;
        if (grammar.Step(cursor, word)) {
            pendingCount = 0;
            continue;
        }
        bool joined = false;
        for (int32_t i = 0; i < pendingCount; ++i) {
            Phrase& phrase = pending[i];
            phrase.mText += ' ';
            phrase.mText += word;
            ++phrase.mWords;
            if (grammar.Step(cursor, phrase.mText)) {
                joined = true;
                break;
            }
        }
        if (joined) {
            pendingCount = 0;
            continue;
        }
        // The oldest phrases are the longest: those that reached the limit leave from the front.
        int32_t dropped = 0;
        while (dropped < pendingCount && pending[dropped].mWords >= kMaxPhraseWords) ++dropped;
        if (dropped > 0) {
            for (int32_t i = dropped; i < pendingCount; ++i) std::swap(pending[i - dropped], pending[i]);
            pendingCount -= dropped;
        }
        pending[pendingCount].mText = word;
        pending[pendingCount].mWords = 1;
        ++pendingCount;
    }
    mbValid = cursor.mAccepting != 0;
    return mbValid;
}

bool ActingCommand::GetInt(const char* key, int32_t& out) const {
    const String* value = FindParam(key);
    if (!value) return false;
    out = int32_t(std::strtol(value->c_str(), nullptr, 10));
    return true;
}

bool ActingCommand::GetUInt(const char* key, uint32_t& out) const {
    const String* value = FindParam(key);
    if (!value) return false;
    out = uint32_t(std::strtoul(value->c_str(), nullptr, 10));
    return true;
}

bool ActingCommand::GetFloat(const char* key, float& out) const {
    const String* value = FindParam(key);
    if (!value) return false;
    out = std::strtof(value->c_str(), nullptr);
    return true;
}

bool ActingCommand::GetString(const char* key, String& out) const {
    const String* value = FindParam(key);
    if (!value) return false;
    out = *value;
    return true;
}

bool ActingCommand::ParamsContainedIn(const ActingCommand& other) const {
    for (const auto& [key, value] : mParams) {
        const auto found = other.mParams.find(key);
        if (found == other.mParams.end() || found->second != value) return false;
    }
    return true;
}

bool ActingCommand::Matches(const ActingCommand& other) const {
    if (!mActor.EqualsNoCase(other.mActor)) return false;
    switch (mKind) {
    case eStop:
        return other.mKind == eActing && (mTarget == eTargetUnstated || mTarget == other.mTarget) &&
               ParamsContainedIn(other);
    case eActing:
        return other.mKind == eStop && (other.mTarget == eTargetUnstated || other.mTarget == mTarget) &&
               other.ParamsContainedIn(*this);
    default:
        return true;
    }
}
