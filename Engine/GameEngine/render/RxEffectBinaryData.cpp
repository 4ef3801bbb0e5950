/*
 * Makes effects out of the entries of an effect binary and describes the entry types to the meta
 * system. An effect comes about in two steps: CreateEffect copies the entry's data into a new
 * RxHlslEffect_D3D, and InitializeEffect builds its programs from the same entry, which must
 * therefore still exist by then. The base versions answer null and false, so the base and Cg
 * records yield no effect by themselves. Code that holds an entry by its base pointer reaches the
 * derived fields through ResolveConcreteType, which asks the entry for its own description.
 */
#include "GameEngine/render/RxEffectBinaryData.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxHlslEffect.h"

// ---- Entries ---------------------------------------------------------------------------------------------------

RxEffect* RxEffectBinaryData::CreateEffect(RxEffectBinary*) { return nullptr; }
bool RxEffectBinaryData::InitializeEffect(RxEffect*, RxEffectBinary*) { return false; }
// Each record class overrides this with its own type. A new record class has to do the same, or
// ResolveConcreteType would describe it as its parent and the fields it adds would go unnoticed.
MetaClassDescription* RxEffectBinaryData::GetTypeDescription() const { return TypeDescriptionOf<RxEffectBinaryData>(); }
MetaClassDescription* RxEffectBinaryDataCg::GetTypeDescription() const { return TypeDescriptionOf<RxEffectBinaryDataCg>(); }
MetaClassDescription* RxEffectBinaryDataHlsl_D3D::GetTypeDescription() const {
    return TypeDescriptionOf<RxEffectBinaryDataHlsl_D3D>();
}

// Both parameters are read and written. With no object, the type passed in comes back unchanged,
// and type itself may be null when the caller needs just the return value.
MetaClassDescription* RxEffectBinaryData::ResolveConcreteType(void** object, MetaClassDescription** type) {
    if (!object || !*object) return type ? *type : nullptr;
    // The cast from void* adjusts nothing, so *object must be the address of the
    // RxEffectBinaryData part of the entry.
    auto* entry = static_cast<RxEffectBinaryData*>(*object);
    MetaClassDescription* concrete = entry->GetTypeDescription();
    *object = entry->GetObjectPointer();
    if (type) *type = concrete;
    return concrete;
}

bool IsValidParameterLocation(const RxEffectBinaryDataCg::ParameterLocation& location, bool vertexStage) {
    const int32_t type = location.mParameter;
    // Checked first because the split below is a plain comparison: a type of -1 would otherwise
    // count as a buffer and be tested against the registers.
    if (type < 0 || type >= eEffectParameter_Count) return false;
    if (location.mLocation < 0 || location.mSize < 0) return false;
    if (type >= kEffectBufferTypeCount) {
        // Vertex programs sample through 16..19, pixel programs through 0..15.
        const int32_t first = vertexStage ? 16 : 0;
        const int32_t last = vertexStage ? kSamplerIndexCount : 16;
        return location.mLocation >= first && location.mLocation < last;
    }
    const int32_t registers = vertexStage ? kVertexConstantRegisters : kPixelConstantRegisters;
    // The end of the range is exclusive, so a range may finish exactly at the last register. For a
    // pixel program with 224 registers, location 220 with size 4 gives 224 and passes, while size
    // 5 gives 225 and is refused.
    return int32_t(location.mLocation) + int32_t(location.mSize) <= registers;
}

RxEffect* RxEffectBinaryDataHlsl_D3D::CreateEffect(RxEffectBinary* binary) {
    if (!binary) return nullptr;
    // Type and features come from the binary, which its entries share; variance and needed
    // parameters come from this entry.
    auto* effect = EngineNew<RxHlslEffect_D3D>(binary->mEffectType, binary->mEffectFeatures, mVariance, mNeededParameters);
    if (!effect) return nullptr;
    // A failed copy deletes the new effect here, so the caller receives either a fully copied
    // effect, which it then owns, or null with nothing to free.
    if (!effect->CopyFromEntry(*this)) {
        EngineDelete(effect);
        return nullptr;
    }
    return effect;
}

bool RxEffectBinaryDataHlsl_D3D::InitializeEffect(RxEffect* effect, RxEffectBinary*) {
    if (!effect) return false;
    // The cast is unchecked: the effect has to be one that this class's CreateEffect returned.
    return static_cast<RxHlslEffect_D3D*>(effect)->CreatePrograms(*this);
}

int32_t RxEffectBinaryDataHlsl_D3D::GetDeviceMemorySize() const {
    // Summed in 64 bits and capped at the end, so large programs cannot wrap the result to a
    // negative size. Two programs of 1,500,000,000 bytes add up to 3,000,000,000 and are returned
    // as 2,147,483,647.
    int64_t bytes = 0;
    for (int32_t i = 0; i < mPasses.GetSize(); ++i)
        bytes += int64_t(mPasses[i].mVertexProgram.Size()) + mPasses[i].mFragmentProgram.Size();
    return int32_t(std::min<int64_t>(bytes, INT32_MAX));
}

// ---- Descriptions ----------------------------------------------------------------------------------------------

void MetaTypeSetUp<RxVertexDeclaration>::Describe(MetaTypeBuilder<RxVertexDeclaration>& b) {
    b.Member("mStreamFlags", &RxVertexDeclaration::mStreamFlags);
}

namespace {

// The base and the Cg record are never made through their descriptions (only the platform records are):
// New answers null and Construct and CopyConstruct do nothing; Delete and Destroy reach the object's own
// destructor.
template <class T>
struct NeverCreatedLifetime {
    static void* New() { return nullptr; }
    static void Nothing(void*) {}
    static void NothingFrom(void*, const void*) {}
    // Filled by position: new, delete, construct, copy construct, destroy, cast. The unused slots
    // hold real functions, so a call through them does nothing instead of jumping through a null
    // pointer.
    static constexpr MetaLifetimeTable kTable{
        &New,
        MetaLifetime<T>::kTable.mDelete,
        &Nothing,
        &NothingFrom,
        MetaLifetime<T>::kTable.mDestroy,
        &RxEffectBinaryData::ResolveConcreteType,
    };
};

} // namespace

// The links inherited from ListNode are left undescribed, as they are addresses that mean
// something just while the entry sits in a list of the running program.
void MetaTypeSetUp<RxEffectBinaryData>::Describe(MetaTypeBuilder<RxEffectBinaryData>& b) {
    b.Lifetime(&NeverCreatedLifetime<RxEffectBinaryData>::kTable);
    b.Member("mPlatform", &RxEffectBinaryData::mPlatform);
    b.Member("mVariance", &RxEffectBinaryData::mVariance);
}

void MetaTypeSetUp<RxEffectBinaryDataCg>::Describe(MetaTypeBuilder<RxEffectBinaryDataCg>& b) {
    b.Lifetime(&NeverCreatedLifetime<RxEffectBinaryDataCg>::kTable);
    b.Base<RxEffectBinaryData>();
    b.Member("mPasses", &RxEffectBinaryDataCg::mPasses);
    b.Member("mSamplerState", &RxEffectBinaryDataCg::mSamplerState);
    b.Member("mNeededParameters", &RxEffectBinaryDataCg::mNeededParameters);
}

void MetaTypeSetUp<RxEffectBinaryDataHlsl_D3D>::Describe(MetaTypeBuilder<RxEffectBinaryDataHlsl_D3D>& b) {
    // Unlike its two bases, this record can be made through its description, which lets streaming
    // create it from the type name. It uses the same cast as they do.
    b.Lifetime(&MetaLifetimeWithCast<RxEffectBinaryDataHlsl_D3D, &RxEffectBinaryData::ResolveConcreteType>::kTable);
    // The class adds no fields, so the Cg description covers all of its data, and through that the
    // platform and variance of the base.
    b.Base<RxEffectBinaryDataCg>();
}

void MetaTypeSetUp<RxEffectBinaryDataCg::ParameterLocation>::Describe(
    MetaTypeBuilder<RxEffectBinaryDataCg::ParameterLocation>& b) {
    using T = RxEffectBinaryDataCg::ParameterLocation;
    b.Member("mParameter", &T::mParameter);
    b.Member("mLocation", &T::mLocation);
    b.Member("mOffset", &T::mOffset);
    b.Member("mSize", &T::mSize);
}

void MetaTypeSetUp<RxEffectBinaryDataCg::SamplerState>::Describe(MetaTypeBuilder<RxEffectBinaryDataCg::SamplerState>& b) {
    using T = RxEffectBinaryDataCg::SamplerState;
    b.Member("mParameter", &T::mParameter);
    b.Member("mStateBlock", &T::mStateBlock);
    b.Member("mStateMask", &T::mStateMask);
}

void MetaTypeSetUp<RxEffectBinaryDataCg::VertexStreamIndex>::Describe(
    MetaTypeBuilder<RxEffectBinaryDataCg::VertexStreamIndex>& b) {
    using T = RxEffectBinaryDataCg::VertexStreamIndex;
    b.Member("mVertexStream", &T::mVertexStream);
    b.Member("mResourceIndex", &T::mResourceIndex);
}

void MetaTypeSetUp<RxEffectBinaryDataCg::ParameterOffsets>::Describe(
    MetaTypeBuilder<RxEffectBinaryDataCg::ParameterOffsets>& b) {
    using T = RxEffectBinaryDataCg::ParameterOffsets;
    b.Member("mParameter", &T::mParameter);
    b.Member("mArrayIndex", &T::mArrayIndex);
    b.Member("mOffsetCount", &T::mOffsetCount);
    b.Member("mFirstOffset", &T::mFirstOffset);
}

// Goes through the fields of Pass in the order they are declared. A field added to the struct but
// not here stays unknown to the description, and a pass filled through it would keep the
// constructor's value for that field.
void MetaTypeSetUp<RxEffectBinaryDataCg::Pass>::Describe(MetaTypeBuilder<RxEffectBinaryDataCg::Pass>& b) {
    using T = RxEffectBinaryDataCg::Pass;
    b.Member("mVertexProgram", &T::mVertexProgram);
    b.Member("mFragmentProgram", &T::mFragmentProgram);
    b.Member("mVertexDecl", &T::mVertexDecl);
    b.Member("mVertexParameters", &T::mVertexParameters);
    b.Member("mVertexStreamIndices", &T::mVertexStreamIndices);
    b.Member("mFragmentParameters", &T::mFragmentParameters);
    b.Member("mFragmentParameterOffsets", &T::mFragmentParameterOffsets);
    b.Member("mStateBlock", &T::mStateBlock);
    b.Member("mStateMask", &T::mStateMask);
    b.Member("mFragmentOffsets", &T::mFragmentOffsets);
    b.Member("mNeededParameters", &T::mNeededParameters);
    b.Member("mRenderTargetCount", &T::mRenderTargetCount);
    b.Member("mVertexExtensions", &T::mVertexExtensions);
    b.Member("mFragmentExtensions", &T::mFragmentExtensions);
}
