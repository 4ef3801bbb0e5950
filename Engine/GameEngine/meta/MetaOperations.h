#pragma once

#include "GameEngine/meta/Meta.h"

#include <cstdint>

class MetaStream;
struct SerializedVersionInfo;

// Calling convention of every operation id: look the id up on the type's description and, when the type
// installed nothing, call the id's default with the same four arguments. MetaPerformOperation does both.
//
// Most defaults are the meta core's own and fixed. A few belong to the subsystem that owns their subject;
// those subsystems plug them in with MetaSetDefaultOperation during start-up registration; where none is
// plugged (tools and tests that register part of the engine) a stand-in answers:
//   2  MetaOperation_AddChoreBlockProperties   chores                     stand-in answers 2
//   6  MetaOperation_Convert                   intrinsic types            stand-in answers 0 (no conversion)
//   15 MetaOperation_StateChecksum             object-state CRC           stand-in answers 2
//   21 MetaOperation_BuildVersionInfo          version information        stand-in answers 2
//   25 MetaOperation_LoadResource              resources                  stand-in answers 2
//   68 MetaOperation_SaveResource              resources                  stand-in answers 2
//   70 MetaOperation_LoadFromLocation          resources                  stand-in answers 2
//   71 MetaOperation_DeleteResource            resources                  stand-in answers 2
//   72 MetaOperation_OnAttachToHandle          resources                  see MetaDefaultAttachToHandle
//   73 MetaOperation_OnDetachFromHandle        resources                  see MetaDefaultAttachToHandle
// Ids without any default (7 and the ids the engine never looks up) answer 2 through MetaPerformOperation.

// A member flagged so is an embedded resource, attached to and detached from its host's handle record.
inline constexpr uint32_t MetaMemberFlag_EmbeddedResource = 0x800000;

// User data of MetaOperation_Equals. The verdict is written into mbResult; callers read only that.
struct MetaEqualsData {
    bool mbResult = false;
    const void* mpOther = nullptr;
};

// User data of MetaOperation_Convert: the value to convert into the object.
struct MetaConvertData {
    const void* mpFrom = nullptr;
    MetaClassDescription* mpFromType = nullptr;
};

// The element-by-element part of MetaDefaultConvert, when both types are engine containers (keys and values
// converted where their types differ); false when either is no container. Containers sit above meta and
// install it when they describe their common interface, which every container description is built on;
// without it the default conversion has no container part. Null takes it away.
using MetaContainerConvertFn = bool (*)(void* object, MetaClassDescription* type, const MetaConvertData& from);
void MetaInstallContainerConvert(MetaContainerConvertFn convert);
MetaContainerConvertFn MetaInstalledContainerConvert();

// The operations of MetaOperation_Arithmetic.
enum MetaArithmeticOperation : int32_t {
    eArithmeticAdd = 0,
    eArithmeticSubtract = 1,
    eArithmeticMultiply = 2,
    eArithmeticMax = 3,
    eArithmeticMin = 4,
};

// User data of MetaOperation_Arithmetic (42). mpOther and mpResult point at values of the object's type;
// mpResult may be the object. A code outside 0-4 writes nothing and still answers 1.
struct MetaArithmeticParams {
    int32_t mOperation = eArithmeticAdd;
    const void* mpOther = nullptr;
    void* mpResult = nullptr;
};

// User data of MetaOperation_Comparison (41): all three answers are written (all false when a floating-point
// operand is not a number).
struct MetaComparisonParams {
    bool mbEqual = false;
    bool mbGreater = false;
    bool mbLess = false;
    const void* mpOther = nullptr;
};

// User data of MetaOperation_Lerp (12): the object moves towards *mpTarget by mT.
struct MetaLerpParams {
    float mT = 0.0f;
    const void* mpTarget = nullptr;
};

// ---- Dispatch -----------------------------------------------------------------------------------------

// The default of an id (a plugged-in one, else the core's own or its stand-in); null when the id has none.
MetaOperationFn MetaGetDefaultOperation(int32_t id);
// The type's installed operation, else the default; null when neither exists.
MetaOperationFn MetaFindOperation(const MetaClassDescription* type, int32_t id);
// Calls the operation found by MetaFindOperation; 2 when there is none, 0 for a null type.
int32_t MetaPerformOperation(void* object, MetaClassDescription* type, MetaMemberEntry* member, int32_t id,
                             void* userData);
// Plugs in the default of an id owned by another subsystem (the ids listed above) and answers the function
// it replaces (null when the stand-in answered). Null gives the id back to its stand-in. Other ids are
// refused and answer null. Called during start-up registration, before other threads look ids up.
MetaOperationFn MetaSetDefaultOperation(int32_t id, MetaOperationFn fn);

// ---- Defaults -----------------------------------------------------------------------------------------

// Id 74: every serialized member through its type's id 74, in size blocks unless opted out; reading a
// stored layout of another version remaps the stored members by name. User data: the MetaStream.
int32_t MetaDefaultStreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
// Id 75: every serialized member's second pass; the first answer other than 1 is answered.
int32_t MetaDefaultStreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
// Id 9: member by member (base classes and unserialized members included), stopping at the first
// difference; a type without members compares its bytes. User data: MetaEqualsData.
int32_t MetaDefaultEquals(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
// Id 54 and the ids whose default does nothing: answers 2.
int32_t MetaOpNotApplicable(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
// Id 24: writes "Rx Object" into the String user data and answers 0 (no name of its own), so callers that
// test the answer keep their own fallback.
int32_t MetaOp_DefaultObjectName(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
// Id 28: adds the object when its type is the wanted one (or derives from it, when the collector accepts
// derived types, cast to the wanted base); otherwise walks the members with id 28. Objects collected are
// not searched further. User data: TypedObjectCollector.
int32_t CollectTypedDefault(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
// Id 31: walks the members with id 31.
int32_t MetaDefaultClearDlgObjIDs(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
// Ids 72 and 73: the embedded-resource members (MetaMemberFlag_EmbeddedResource) among the serialized
// members are attached to or detached from the handle record. No description flags a member so: the answer
// is 1. Attaching needs the resource handles, so a flagged member answers 2 where they plugged in no default.
int32_t MetaDefaultAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
// Ids 42 and 41: report once per type that the operation is missing and answer 0.
int32_t MetaArithmeticDefault(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
int32_t MetaComparisonDefault(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);

// Reading: the fewest bytes an object of the type takes in a binary stream, as far as that is known. A
// type with its own id 74 is taken to store at least one byte; one streamed by the default stores the size
// words of its blocked members and what its other members store; a type that is not serialized, or whose
// stored layout in this stream differs from the running one, may store nothing (0). Containers bound the
// element counts they read with it.
uint64_t MetaMinimumStoredBytes(MetaClassDescription* type, MetaStream* stream);

// ---- Member-stream table ------------------------------------------------------------------------------

// The type's cached table of serialized members (MetaMemberStreamTable, ended by an all-zero entry), built
// and installed on first call. Null when the type has no serialized member (nothing is cached) or when the
// table cannot be allocated.
MetaMemberStreamTable* MetaBuildMemberStreamTable(MetaClassDescription* type);

// ---- Layouts ------------------------------------------------------------------------------------------

// Where the default member streamer finds layouts: the running type's record (built on first use and
// cached on its description) and a stored layout by type hash and version CRC. The version information
// installs both during start-up registration; without them no layout is known and streaming an object
// through the default fails.
using MetaGetVersionInfoFn = SerializedVersionInfo* (*)(MetaClassDescription* type);
using MetaFindStoredVersionInfoFn = const SerializedVersionInfo* (*)(uint64_t typeHash, uint32_t versionCrc);
void MetaSetVersionInfoSource(MetaGetVersionInfoFn getVersionInfo, MetaFindStoredVersionInfoFn findStored);
