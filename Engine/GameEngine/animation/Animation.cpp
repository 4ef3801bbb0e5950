/*
 * Holds an animation's values, moves them to and from a stream, and hands them to a playing chore.
 * Reading goes through the stream operation: the members come first, then the value section, whose
 * layout depends on the version just read. In the newest layout the values are built side by side
 * in one block and their key data has its own buffer, while older files and values added at run
 * time use single allocations. Destruction has to tell the two kinds apart, so the block pointer
 * and its size must stay correct until the last value is gone. Playback collects the bone tracks
 * into one pose and passes the other values on directly.
 */
#include "GameEngine/animation/Animation.h"

#include "GameEngine/animation/AnimationContainers.h"
#include "GameEngine/animation/AnimationLoadContext.h"
#include "GameEngine/animation/ChorePlayContext.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/SkeletonPoseCompoundValue.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"

#include <utility>

namespace {
constexpr int32_t kOutOfMemory = 3;
} // namespace

// The value block and key-data pointers keep their null defaults here, so each clone counts as a
// single allocation when it is destroyed. The handle record is not taken over either: the copy has
// none until it is attached itself.
Animation::Animation(const Animation& other)
    : mVersion(other.mVersion), mFlags(other.mFlags), mName(other.mName), mLength(other.mLength),
      mAdditiveMask(other.mAdditiveMask), mToolProps(other.mToolProps) {
    // Two animations never share a value: each deletes its own.
    for (int32_t i = 0; i < other.mValues.GetSize(); ++i)
        if (const AnimationValueInterfaceBase* value = other.mValues[i].Get())
            if (AnimationValueInterfaceBase* copy = value->Clone()) mValues.Push(Ptr<AnimationValueInterfaceBase>(copy));
}

// The values inside the block keep their addresses, because the block changes hands by pointer.
// That is why the pointers copied below stay valid.
Animation::Animation(Animation&& other) noexcept
    : mName(other.mName), mLength(other.mLength), mpValueBlock(std::exchange(other.mpValueBlock, nullptr)),
      mValueBlockSize(std::exchange(other.mValueBlockSize, 0)), mpValueData(std::exchange(other.mpValueData, nullptr)) {
    for (int32_t i = 0; i < other.mValues.GetSize(); ++i) mValues.Push(other.mValues[i]);
    // Without this the other's destructor would destroy values that now belong to this animation.
    other.mValues.Clear();
    other.mLength = 0.0f;
}

Animation::~Animation() { ClearValues(); }

MetaClassDescription* Animation::GetMetaClassDescription() const { return TypeDescriptionOf<Animation>(); }

// Expects the value's array slot to be emptied already, and the value block to be still allocated
// and known, since the address range decides how the value is destroyed. A value marked as not
// owned is left alone.
void Animation::DestroyValue(AnimationValueInterfaceBase* value) {
    if (!value || (value->mFlags & eValueNotOwned)) return;
    // Values of the value block go with the block; the others were allocated one by one.
    if (InValueBlock(value))
        value->~AnimationValueInterfaceBase();
    else
        delete value;
}

void Animation::ClearValues() {
    for (int32_t i = 0; i < mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = mValues[i].Get();
        // The slot is emptied while the value still exists, so the counted pointer does not touch
        // a destroyed object.
        mValues[i] = nullptr;
        DestroyValue(value);
    }
    mValues.Clear();
    // The buffers go only after the loop: destructors of values in the block run on that memory,
    // and DestroyValue needs mpValueBlock to recognise them.
    AnimationLoadContext::FreeArena(mpValueBlock);
    AnimationLoadContext::FreeArena(mpValueData);
    mpValueBlock = mpValueData = nullptr;
    mValueBlockSize = 0;
    mLength = 0.0f;
}

// The caller's pointer is cleared even when the value is not in the array. In that case nothing is
// destroyed, so ownership must not rest on that pointer alone.
void Animation::RemoveValue(AnimationValueInterfaceBase*& value) {
    for (int32_t i = 0; value && i < mValues.GetSize(); ++i) {
        if (mValues[i].Get() != value) continue;
        mValues[i] = nullptr;
        // The element goes before the value is destroyed, so the array does not hold a dead
        // pointer at any moment. A value in the block is only destructed, and its space stays
        // taken until ClearValues.
        mValues.RemoveElement(i);
        DestroyValue(value);
        break;
    }
    value = nullptr;
}

// The kind comes as a pointer so that null can mean any kind, leaving every int8_t number, zero
// included, usable as a real kind. With duplicate names the array order decides, which is also the
// order kept by the file.
AnimationValueInterfaceBase* Animation::FindAnimatedValue(const Symbol& name, MetaClassDescription* valueType,
                                                          const int8_t* kind) const {
    for (int32_t i = 0; i < mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = mValues[i].Get();
        if (!value || value->mName != name) continue;
        if (valueType && value->GetValueType() != valueType) continue;
        if (kind && value->GetValueKind() != *kind) continue;
        return value;
    }
    return nullptr;
}

// False also for a null value. After a false answer the animation has not taken the value, so the
// caller still has to dispose of it.
bool Animation::AddValue(AnimationValueInterfaceBase* value) {
    return value && mValues.Push(Ptr<AnimationValueInterfaceBase>(value));
}

int32_t Animation::MetaOperation_QueryDuration(void* object, MetaClassDescription*, MetaMemberEntry*,
                                               void* userData) {
    const auto* animation = static_cast<const Animation*>(object);
    auto* length = static_cast<float*>(userData);
    // On failure the caller's float is left as it was.
    if (!animation || !length) return eMetaOp_Fail;
    *length = animation->mLength;
    return eMetaOp_Succeed;
}

// A value that fails does not stop the walk: the rest still add to the checksum, and the failure
// is kept in the result. Null entries and values without a type description are passed over.
int32_t Animation::MetaOperation_StateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData) {
    auto* animation = static_cast<Animation*>(object);
    int32_t result = MetaDefaultStateChecksum(object, type, member, userData);
    if (!animation) return result;
    for (int32_t i = 0; i < animation->mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = animation->mValues[i].Get();
        MetaClassDescription* valueType = value ? value->GetTypeDescription() : nullptr;
        if (!valueType) continue;
        // The leading :: picks the operation's global identifier; without it the name would mean
        // this static method.
        MetaOperationFn op = valueType->GetOperation(::MetaOperation_StateChecksum);
        if (!op) op = &MetaDefaultStateChecksum;
        // The value is passed as GetObject() together with its own type description, not as the
        // interface pointer, because the operation works on the concrete type.
        if (op(value->GetObject(), valueType, nullptr, userData) == eMetaOp_Fail) result = eMetaOp_Fail;
    }
    return result;
}

int32_t Animation::MetaOperation_AssignName(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* animation = static_cast<Animation*>(object);
    const auto* name = static_cast<const String*>(userData);
    if (!animation || !name) return eMetaOp_Fail;
    animation->mName = Symbol(*name);
    return eMetaOp_Succeed;
}

int32_t Animation::MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData) {
    // The default runs first, but the record is stored whatever it returns. CollectChoreResources
    // later uses it to lock this animation on the controller.
    const int32_t result = MetaDefaultAttachToHandle(object, type, member, userData);
    if (auto* animation = static_cast<Animation*>(object)) animation->mpHandleObjectInfo = static_cast<HandleObjectInfo*>(userData);
    return result;
}

int32_t Animation::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData) {
    auto* animation = static_cast<Animation*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!animation || !stream) return eMetaOp_Fail;
    // Must come before the members are streamed: mVersion is one of them, and the value section
    // that follows is written only in the current layout. Writing therefore changes the animation
    // in memory too.
    if (stream->mMode == eMetaStream_Write) animation->mVersion = kCurrentVersion;
    // When reading, this fills in mVersion, which ReadValues needs to choose a layout. If the
    // members fail, the value section is not touched.
    const int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    if (result != eMetaOp_Succeed) return result;
    return animation->StreamValues(*stream);
}

int32_t Animation::StreamValues(MetaStream& stream) {
    if (stream.mMode == eMetaStream_Write) return WriteValues(stream);
    // The block is opened and closed here because ReadValues returns early in many places; this
    // way each entry has its exit. WriteValues handles its own block.
    stream.EnterBlock();
    const int32_t result = ReadValues(stream);
    stream.LeaveBlock();
    return result;
}

namespace {

// What is left of the section: no count or size read from a file may promise more than this.
uint64_t BytesLeft(MetaStream& stream) {
    // A position beyond the end gives 0; a plain unsigned subtraction would wrap to a huge number
    // and let every count through.
    const uint64_t size = stream.StreamSize(), position = stream.StreamPosition();
    return size > position ? size - position : 0;
}

// A run of neighbouring values of one type. The count has 32 bits in memory but 16 in the file,
// and mArgument is handed to Serialize for each value of the group.
struct ValueGroup {
    MetaClassDescription* mpType = nullptr;
    uint32_t mCount = 0;
    uint16_t mArgument = 0;
};

} // namespace

// Fills the array from a section of any version. On failure the values read so far stay in the
// array, where ClearValues or the destructor disposes of them.
int32_t Animation::ReadValues(MetaStream& stream) {
    MetaClassDescription* base = TypeDescriptionOf<AnimationValueInterfaceBase>();
    uint32_t count = 0;
    if (!stream.ValueU32(&count)) return eMetaOp_Fail;
    // Every value takes at least a byte of the file.
    if (count > BytesLeft(stream)) {
        stream.ReadError("An animation promises %u values in %llu bytes", count, (unsigned long long)BytesLeft(stream));
        return eMetaOp_Fail;
    }
    // Room for the whole promise is made up front. Both layouts later refuse groups that add up to
    // more than this count.
    if (!mValues.Reserve(mValues.GetSize() + int32_t(count))) return kOutOfMemory;

    // The type of a group, refused unless it makes animated values.
    auto valueType = [&](MetaClassDescription* type, const char* what) -> MetaClassDescription* {
        // This also catches a null type, which is what a failed lookup gives, and the interface
        // type itself. The check comes before any object of the type is made.
        if (type && type != base && type->IsDerivedFrom(base) && type->mpLifetime) return type;
        stream.ReadError("An animation names %s, which is no animated value type", what);
        return nullptr;
    };
    // Appends a value made at `object` of `type`; the base part of it is what the array holds.
    auto append = [&](void* object, MetaClassDescription* type, AnimationLoadContext& context, int32_t argument) {
        // The interface need not lie at the start of the object, so the pointer has to be
        // converted through the type description rather than simply cast.
        auto* value = static_cast<AnimationValueInterfaceBase*>(type->CastToBase(object, base));
        if (!value) return int32_t(eMetaOp_Fail);
        // Added before it is read, so that a value whose Serialize fails already belongs to the
        // animation and is destroyed with it.
        mValues.Push(Ptr<AnimationValueInterfaceBase>(value));
        const int32_t result = value->Serialize(context, argument);
        // Reading may have set any flag. A stray eValueNotOwned would make DestroyValue skip the
        // value, so the runtime bits are removed at once.
        value->mFlags &= ~kRuntimeValueFlags;
        return result;
    };

    // One context serves all values of the section. Only the branch for version 4 and later gives
    // it an arena for key data.
    AnimationLoadContext context;
    context.mpStream = &stream;
    // Before version 4 each group's header is followed directly by its values, so the total size
    // is not known in advance and every value is allocated singly. Version 0 names its types by
    // text, which goes through the legacy name map; versions 1 to 3 store symbols.
    if (mVersion < 4) {
        uint32_t groups = 0;
        if (!stream.ValueU32(&groups)) return eMetaOp_Fail;
        for (uint32_t g = 0; g < groups; ++g) {
            MetaClassDescription* type = nullptr;
            if (mVersion == 0) {
                String name;
                if (!stream.ValueString(&name)) return eMetaOp_Fail;
                type = valueType(MetaClassDescription::FindBySymbol(Symbol(MetaMapLegacyTypeName(name))), name.c_str());
            } else {
                Symbol symbol;
                if (!stream.ValueSymbol(&symbol)) return eMetaOp_Fail;
                type = valueType(MetaClassDescription::FindBySymbol(symbol), symbol.ToNameText());
            }
            if (!type) return kOutOfMemory;
            uint32_t inGroup = 0;
            if (!stream.ValueU32(&inGroup)) return eMetaOp_Fail;
            // The sum is taken in 64 bits so that it cannot wrap. With a count of 10 and 7 values
            // in the array, a group of 4 gives 11 and is refused before any of it is made.
            if (inGroup > BytesLeft(stream) || uint64_t(mValues.GetSize()) + inGroup > count) {
                stream.ReadError("An animation group promises more values than its file holds");
                return eMetaOp_Fail;
            }
            for (uint32_t i = 0; i < inGroup; ++i) {
                void* object = type->New();
                if (!object) return kOutOfMemory;
                const int32_t result = append(object, type, context, 0);
                if (result != eMetaOp_Succeed) return result;
            }
        }
    } else {
        uint32_t dataSize = 0, groups = 0;
        // The sizes are checked before anything is allocated from them. The group product is 64
        // bits wide because 0x40000000 groups times 12 would wrap to 0 in 32 bits and pass.
        if (!stream.ValueU32(&dataSize) || !stream.ValueU32(&groups)) return eMetaOp_Fail;
        // Key data is read from the file, so it cannot be larger than what is left; each group takes 12 bytes.
        if (dataSize > BytesLeft(stream) || uint64_t(groups) * 12 > BytesLeft(stream)) {
            stream.ReadError("An animation promises %u bytes of key data and %u groups in %llu bytes", dataSize, groups,
                             (unsigned long long)BytesLeft(stream));
            return eMetaOp_Fail;
        }
        DCArray<ValueGroup> table;
        if (!table.Reserve(int32_t(groups))) return kOutOfMemory;
        // The whole group table is read before the first value, since the block must have its
        // final size before values are built in it: growing it later would move them.
        uint64_t blockSize = 0, total = 0;
        for (uint32_t g = 0; g < groups; ++g) {
            Symbol symbol;
            uint16_t inGroup = 0, argument = 0;
            if (!stream.ValueSymbol(&symbol) || !stream.ValueU16(&inGroup) || !stream.ValueU16(&argument))
                return eMetaOp_Fail;
            MetaClassDescription* type = valueType(MetaClassDescription::FindBySymbol(symbol), symbol.ToNameText());
            if (!type) return kOutOfMemory;
            total += inGroup;
            // 32-byte steps keep every value where its alignment wants it.
            blockSize += uint64_t(inGroup) * ((uint64_t(type->mSize) + 31) & ~uint64_t(31));
            table.Push(ValueGroup{type, inGroup, argument});
        }
        // AllocateArena is given a 32-bit size, so a larger sum has to be refused here or the cast
        // below would cut it short and the values would run past the block.
        if (total > count || blockSize > 0xFFFFFFFFull) {
            stream.ReadError("An animation's groups hold %llu values, not the %u it promised",
                             (unsigned long long)total, count);
            return eMetaOp_Fail;
        }
        AnimationLoadContext::FreeArena(mpValueBlock);
        AnimationLoadContext::FreeArena(mpValueData);
        mpValueBlock = AnimationLoadContext::AllocateArena(uint32_t(blockSize));
        // InValueBlock tests addresses against this size, so it is set before any value is built
        // and stays 0 if there is no block.
        mValueBlockSize = mpValueBlock ? blockSize : 0;
        mpValueData = AnimationLoadContext::AllocateArena(dataSize);
        if (!mpValueBlock || !mpValueData) return kOutOfMemory;
        context.mpArena = mpValueData;
        context.mArenaSize = dataSize;
        uint8_t* next = mpValueBlock;
        for (int32_t g = 0; g < table.GetSize(); ++g) {
            const ValueGroup group = table[g];
            for (uint32_t i = 0; i < group.mCount; ++i) {
                void* object = group.mpType->Construct(next);
                if (!object) return kOutOfMemory;
                // The step must round exactly as the sum for blockSize did. A type of 40 bytes
                // takes (40 + 31) & ~31 = 64, so three of them fill 192 bytes and the next group
                // starts there.
                next += (uint64_t(group.mpType->mSize) + 31) & ~uint64_t(31);
                context.AlignTo32();
                const int32_t result = append(object, group.mpType, context, group.mArgument);
                if (result != eMetaOp_Succeed) return result;
            }
        }
    }

    // What follows the values grew with the version: 0 and 1 end here, 2 adds the names, and 3 and
    // later put one flag word per value before them.
    if (mVersion >= 2) {
        if (mVersion >= 3) {
            for (int32_t i = 0; i < mValues.GetSize(); ++i) {
                uint32_t flags = 0;
                if (!stream.ValueU32(&flags)) return eMetaOp_Fail;
                flags &= ~kRuntimeValueFlags;
                // A value with neither behaviour bit gets the first one, and the stream is marked
                // so that its user can tell a value was adjusted.
                if (!(flags & (AnimationValueInterfaceBase::eValueBehaviour1 | AnimationValueInterfaceBase::eValueBehaviour2))) {
                    flags |= AnimationValueInterfaceBase::eValueBehaviour1;
                    stream.mRuntimeFlags |= 0x2;
                }
                // This replaces the flags entirely, including those Serialize left on the value.
                mValues[i]->mFlags = flags;
            }
        }
        // Zero means that the names follow, in array order; any other number leaves the values
        // with the names they have.
        uint16_t namesFollow = 1;
        if (!stream.ValueU16(&namesFollow)) return eMetaOp_Fail;
        if (namesFollow == 0)
            for (int32_t i = 0; i < mValues.GetSize(); ++i)
                if (!stream.ValueSymbol(&mValues[i]->mName)) return eMetaOp_Fail;
    }
    return stream.ReadFailed() ? eMetaOp_Fail : eMetaOp_Succeed;
}

// Writes the layout that ReadValues expects for version 4, in the same order: three counts, the
// group table, the values, their flags, the zero marker and the names.
int32_t Animation::WriteValues(MetaStream& stream) {
    // Runs of values of one type become groups, so the file keeps the array's order.
    DCArray<ValueGroup> groups;
    for (int32_t i = 0; i < mValues.GetSize(); ++i) {
        MetaClassDescription* type = mValues[i]->GetTypeDescription();
        if (!type) return eMetaOp_Fail;
        // A group's count is stored in 16 bits, so a long run is split: 70000 values of one type
        // become groups of 65535 and 4465.
        if (groups.GetSize() && groups[groups.GetSize() - 1].mpType == type && groups[groups.GetSize() - 1].mCount < 0xFFFF)
            ++groups[groups.GetSize() - 1].mCount;
        else if (!groups.Push(ValueGroup{type, 1, 0}))
            return kOutOfMemory;
    }
    // Opened only after grouping, whose early returns would otherwise leave the block open.
    stream.EnterBlock();
    uint32_t count = uint32_t(mValues.GetSize()), dataSize = 0, groupCount = uint32_t(groups.GetSize());
    stream.ValueU32(&count);
    stream.ValueU32(&dataSize);
    stream.ValueU32(&groupCount);
    for (int32_t g = 0; g < groups.GetSize(); ++g) {
        Symbol symbol = groups[g].mpType->GetTypeSymbol();
        uint16_t inGroup = uint16_t(groups[g].mCount), argument = groups[g].mArgument;
        stream.ValueSymbol(&symbol);
        stream.ValueU16(&inGroup);
        stream.ValueU16(&argument);
    }
    AnimationLoadContext context;
    context.mpStream = &stream;
    int32_t result = eMetaOp_Succeed;
    // The first failure ends this loop, but the flags and names are still written and the block is
    // closed before the result is returned.
    for (int32_t i = 0; i < mValues.GetSize() && result == eMetaOp_Succeed; ++i) result = mValues[i]->Serialize(context, 0);
    for (int32_t i = 0; i < mValues.GetSize(); ++i) {
        uint32_t flags = mValues[i]->mFlags & ~kRuntimeValueFlags;
        stream.ValueU32(&flags);
    }
    uint16_t namesFollow = 0;
    stream.ValueU16(&namesFollow);
    for (int32_t i = 0; i < mValues.GetSize(); ++i) stream.ValueSymbol(&mValues[i]->mName);
    stream.LeaveBlock();
    if (result != eMetaOp_Succeed) return result;
    return stream.WriteFailed() ? eMetaOp_Fail : eMetaOp_Succeed;
}

// Sends the animation's own values straight to the callback, and makes new ones only for the pose
// and the root track. Missing user data, callback or controller fails before anything is handed
// over.
int32_t Animation::MetaOperation_CollectChoreResources(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                       void* userData) {
    auto* animation = static_cast<Animation*>(object);
    auto* context = static_cast<ChorePlayContext*>(userData);
    if (!animation || !context || !context->mpAddValue || !context->mpController) return eMetaOp_Fail;
    constexpr int8_t kMover = 4;
    constexpr int8_t kBone = 3;
    constexpr int8_t kRootBone = 9;
    constexpr int8_t kPose = 8;
    // Not held here: whoever asks holds it while its resources are collected, and controllers go only in the
    // frame pass's sweep. A count taken and dropped for every collected resource slowed every chore start.
    PlaybackController* controller = context->mpController;
    // An animation that was not attached to a handle has no record to lock.
    if (animation->mpHandleObjectInfo) controller->AddLockedResource(animation->mpHandleObjectInfo);
    // Values the instance refuses were made here: they go again.
    auto handOver = [context](AnimationValueInterfaceBase* made) {
        if (!context->mpAddValue(*context, made)) delete made;
    };
    SkeletonPoseCompoundValue* pose = nullptr;
    for (int32_t i = 0; i < animation->mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = animation->mValues[i].Get();
        if (!value) continue;
        if ((controller->mFlags & PlaybackController::eFlagSkipStaticValues) && value->IsConstant()) continue;
        if ((context->mResourceFlags & 0x1) && value->GetValueKind() == kMover) continue;
        // A bone value that is itself a mixer is passed on like any other and does not join the
        // pose.
        if (value->GetValueKind() != kBone || value->AsMixer()) {
            // The answer is ignored here because the value belongs to the animation: if it is
            // refused, there is nothing to delete.
            context->mpAddValue(*context, value);
            continue;
        }
        // Made at the first bone track, so an animation without bones adds no empty pose.
        if (!pose && (pose = new SkeletonPoseCompoundValue())) {
            pose->mName = Symbol("SkeletonPose");
            pose->mFlags |= AnimationValueInterfaceBase::eValueRuntimeCreated;
            pose->SetValueKind(kPose);
        }
        if (pose) pose->AddEntry(value, 1.0f);
        // The root track is used twice: the original joins the pose and a clone of another kind
        // travels on its own. Cloning keeps the kind of the animation's own value unchanged.
        if (value->mName == Symbol("root")) {
            if (AnimationValueInterfaceBase* root = value->Clone()) {
                root->SetValueKind(kRootBone);
                root->mFlags |= AnimationValueInterfaceBase::eValueRuntimeCreated;
                handOver(root);
            }
        }
    }
    // Handed over last, when every bone track has been entered. A refusal deletes the pose, so it
    // must not be used after this.
    if (pose) handOver(pose);
    return eMetaOp_Succeed;
}

void MetaTypeSetUp<Animation>::Describe(MetaTypeBuilder<Animation>& b) {
    b.Extension("anm");
    b.Lifetime(&MetaLifetimeVirtual<Animation>::kTable);
    b.Member("mVersion", &Animation::mVersion);
    b.Member("mFlags", &Animation::mFlags);
    b.Member("mName", &Animation::mName);
    b.Member("mLength", &Animation::mLength);
    b.Member("mAdditiveMask", &Animation::mAdditiveMask);
    // Described but kept out of member streaming, because the stream operation below writes and
    // reads the values itself after the members.
    b.Member("mValues", &Animation::mValues, MetaFlag_NotSerialized);
    b.Member("mToolProps", &Animation::mToolProps, 0x20);
    b.Operation(MetaOperation_QueryDuration, &Animation::MetaOperation_QueryDuration);
    b.Operation(MetaOperation_StateChecksum, &Animation::MetaOperation_StateChecksum);
    b.Operation(MetaOperation_CollectChoreResources, &Animation::MetaOperation_CollectChoreResources);
    b.Operation(MetaOperation_AssignName, &Animation::MetaOperation_AssignName);
    b.Operation(MetaOperation_StreamMembers, &Animation::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_StreamFinish, &MetaDefaultStreamFinish);
    b.Operation(MetaOperation_OnAttachToHandle, &Animation::MetaOperation_OnAttachToHandle);
}
