// The descriptions of the core value types and their operations. Core cannot describe its own types; their
// traits are declared in CoreTypeDeclarations.h, and their set-ups are all here.

#include "GameEngine/meta/CoreTypeDeclarations.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/MetaTrivialOperations.h"

#include <initializer_list>
#include <utility>

namespace {

// A flag that several value types carry; nothing in the engine tests it.
constexpr uint32_t kCarriedFlag4 = 0x4;

// ---- Operations shared by the value types -----------------------------------------------------------------

// Id 23: the type's text form into the String user data, replacing its content.
template <class T>
int32_t FormatOp(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* out = static_cast<String*>(userData);
    if (!object || !out) return eMetaOp_Fail;
    try {
        static_cast<const T*>(object)->FormatText(*out);
    } catch (...) {
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

// Id 10: the components read from the String user data; nothing is validated.
template <class T>
int32_t ParseOp(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    const auto* in = static_cast<const String*>(userData);
    if (!object || !in) return eMetaOp_Fail;
    static_cast<T*>(object)->ParseText(*in);
    return eMetaOp_Succeed;
}

// Id 9: the type's own tolerance (MetaEqualsData user data).
template <class T>
int32_t EqualsOp(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* data = static_cast<MetaEqualsData*>(userData);
    if (!object || !data || !data->mpOther) return eMetaOp_Fail;
    data->mbResult = static_cast<const T*>(object)->Equals(*static_cast<const T*>(data->mpOther));
    return eMetaOp_Succeed;
}

// Id 74 of the types stored as their bare floats: each through the stream's float value, no block. A
// float the stream could not transfer fails the value (the stream holds the error).
bool StreamFloats(MetaStream& stream, std::initializer_list<float*> values) {
    for (float* value : values)
        if (!stream.ValueFloat(value)) return false;
    return true;
}

int32_t StreamVector3(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    Vector3& v = *static_cast<Vector3*>(object);
    return StreamFloats(*stream, {&v.x, &v.y, &v.z}) ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t StreamQuaternion(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    Quaternion& q = *static_cast<Quaternion*>(object);
    return StreamFloats(*stream, {&q.x, &q.y, &q.z, &q.w}) ? eMetaOp_Succeed : eMetaOp_Fail;
}

// The sixteen floats in memory order (row by row).
int32_t StreamMatrix4(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    Matrix4& m = *static_cast<Matrix4*>(object);
    for (auto& row : m.mEntries)
        for (float& value : row)
            if (!stream->ValueFloat(&value)) return eMetaOp_Fail;
    return eMetaOp_Succeed;
}

// ---- Transform text ---------------------------------------------------------------------------------------

// Stands in for a member type that has no text operation: the part is left as it is.
int32_t LeaveAsItIs(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }

// The member type's own operation, so that the transform's text follows whatever its members install.
MetaOperationFn MemberOperation(MetaClassDescription* type, int32_t id) {
    MetaOperationFn fn = type->GetOperation(id);
    return fn ? fn : &LeaveAsItIs;
}

// The rotation's text, "|", the translation's text.
int32_t FormatTransform(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* out = static_cast<String*>(userData);
    if (!object || !out) return eMetaOp_Fail;
    Transform& t = *static_cast<Transform*>(object);
    MetaClassDescription* rotType = TypeDescriptionOf<Quaternion>();
    MetaClassDescription* transType = TypeDescriptionOf<Vector3>();
    try {
        String rot;
        String trans;
        MemberOperation(rotType, MetaOperation_FormatText)(&t.mRot, rotType, nullptr, &rot);
        MemberOperation(transType, MetaOperation_FormatText)(&t.mTrans, transType, nullptr, &trans);
        rot.push_back('|');
        rot.append(trans);
        *out = std::move(rot);
    } catch (...) {
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

// The parts before and after the first "|"; text without one leaves the transform as it is.
int32_t ParseTransform(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    const auto* in = static_cast<const String*>(userData);
    if (!object || !in) return eMetaOp_Fail;
    const size_t bar = in->find('|');
    if (bar == String::npos) return eMetaOp_Succeed;
    Transform& t = *static_cast<Transform*>(object);
    MetaClassDescription* rotType = TypeDescriptionOf<Quaternion>();
    MetaClassDescription* transType = TypeDescriptionOf<Vector3>();
    try {
        String rot = in->substr(0, bar);
        String trans = in->substr(bar + 1);
        MemberOperation(rotType, MetaOperation_ParseText)(&t.mRot, rotType, nullptr, &rot);
        MemberOperation(transType, MetaOperation_ParseText)(&t.mTrans, transType, nullptr, &trans);
    } catch (...) {
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

} // namespace

// ---- Vectors, colours, polar coordinates ------------------------------------------------------------------

void MetaTypeSetUp<Vector2>::Describe(MetaTypeBuilder<Vector2>& b) {
    b.AddFlags(MetaFlag_NoBlock | kCarriedFlag4);
    b.Member("x", &Vector2::x);
    b.Member("y", &Vector2::y);
    b.Operation(MetaOperation_FormatText, &FormatOp<Vector2>)
        .Operation(MetaOperation_ParseText, &ParseOp<Vector2>)
        .Operation(MetaOperation_Equals, &EqualsOp<Vector2>);
}

void MetaTypeSetUp<Vector3>::Describe(MetaTypeBuilder<Vector3>& b) {
    b.AddFlags(MetaFlag_NoBlock | kCarriedFlag4);
    b.Member("x", &Vector3::x);
    b.Member("y", &Vector3::y);
    b.Member("z", &Vector3::z);
    b.Operation(MetaOperation_StreamMembers, &StreamVector3)
        .Operation(MetaOperation_FormatText, &FormatOp<Vector3>)
        .Operation(MetaOperation_ParseText, &ParseOp<Vector3>)
        .Operation(MetaOperation_Equals, &EqualsOp<Vector3>);
}

void MetaTypeSetUp<Color>::Describe(MetaTypeBuilder<Color>& b) {
    b.AddFlags(MetaFlag_NoBlock | kCarriedFlag4);
    b.Member("r", &Color::r);
    b.Member("g", &Color::g);
    b.Member("b", &Color::b);
    b.Member("a", &Color::a);
    b.Operation(MetaOperation_FormatText, &FormatOp<Color>)
        .Operation(MetaOperation_ParseText, &ParseOp<Color>)
        .Operation(MetaOperation_Equals, &EqualsOp<Color>);
}

void MetaTypeSetUp<ColorHDR>::Describe(MetaTypeBuilder<ColorHDR>& b) {
    b.AddFlags(MetaFlag_NoBlock);
    b.Member("r", &ColorHDR::r);
    b.Member("g", &ColorHDR::g);
    b.Member("b", &ColorHDR::b);
    b.Member("intensity", &ColorHDR::intensity);
    b.Operation(MetaOperation_FormatText, &FormatOp<ColorHDR>)
        .Operation(MetaOperation_ParseText, &ParseOp<ColorHDR>)
        .Operation(MetaOperation_Equals, &EqualsOp<ColorHDR>);
}

void MetaTypeSetUp<Polar>::Describe(MetaTypeBuilder<Polar>& b) {
    b.Member("mR", &Polar::mR);
    b.Member("mTheta", &Polar::mTheta);
    b.Member("mPhi", &Polar::mPhi);
    b.Operation(MetaOperation_FormatText, &FormatOp<Polar>)
        .Operation(MetaOperation_ParseText, &ParseOp<Polar>)
        .Operation(MetaOperation_Equals, &EqualsOp<Polar>);
}

// ---- Rectangles and ranges --------------------------------------------------------------------------------

void MetaTypeSetUp<TRect<float>>::Describe(MetaTypeBuilder<TRect<float>>& b) {
    b.AddFlags(MetaFlag_NoBlock);
    b.Member("left", &TRect<float>::left);
    b.Member("right", &TRect<float>::right);
    b.Member("top", &TRect<float>::top);
    b.Member("bottom", &TRect<float>::bottom);
}

// Listed left, right, top, bottom although memory holds left, top, right, bottom.
void MetaTypeSetUp<Rect>::Describe(MetaTypeBuilder<Rect>& b) {
    b.AddFlags(MetaFlag_NoBlock);
    b.Member("left", &Rect::left);
    b.Member("right", &Rect::right);
    b.Member("top", &Rect::top);
    b.Member("bottom", &Rect::bottom);
}

void MetaTypeSetUp<TRange<float>>::Describe(MetaTypeBuilder<TRange<float>>& b) {
    b.AddFlags(MetaFlag_NoBlock | kCarriedFlag4);
    b.Member("min", &TRange<float>::min);
    b.Member("max", &TRange<float>::max);
}

void MetaTypeSetUp<TRange<unsigned int>>::Describe(MetaTypeBuilder<TRange<unsigned int>>& b) {
    b.AddFlags(MetaFlag_NoBlock | kCarriedFlag4);
    b.Member("min", &TRange<unsigned int>::min);
    b.Member("max", &TRange<unsigned int>::max);
}

void MetaTypeSetUp<Range>::Describe(MetaTypeBuilder<Range>& b) {
    b.AddFlags(MetaFlag_NoBlock);
    b.Member("min", &Range::min);
    b.Member("max", &Range::max);
}

// ---- Rotations and transforms -----------------------------------------------------------------------------

void MetaTypeSetUp<Quaternion>::Describe(MetaTypeBuilder<Quaternion>& b) {
    b.AddFlags(MetaFlag_NoBlock | kCarriedFlag4);
    b.Member("x", &Quaternion::x);
    b.Member("y", &Quaternion::y);
    b.Member("z", &Quaternion::z);
    b.Member("w", &Quaternion::w);
    b.Operation(MetaOperation_StreamMembers, &StreamQuaternion)
        .Operation(MetaOperation_FormatText, &FormatOp<Quaternion>)
        .Operation(MetaOperation_ParseText, &ParseOp<Quaternion>)
        .Operation(MetaOperation_Equals, &EqualsOp<Quaternion>);
}

// No members: the sixteen floats are streamed by the type's own operation.
void MetaTypeSetUp<Matrix4>::Describe(MetaTypeBuilder<Matrix4>& b) {
    b.AddFlags(MetaFlag_NoBlock);
    b.Operation(MetaOperation_StreamMembers, &StreamMatrix4);
}

void MetaTypeSetUp<Transform>::Describe(MetaTypeBuilder<Transform>& b) {
    b.Member("mRot", &Transform::mRot);
    b.Member("mTrans", &Transform::mTrans);
    b.Operation(MetaOperation_FormatText, &FormatTransform).Operation(MetaOperation_ParseText, &ParseTransform);
}

// ---- Bounding volumes -------------------------------------------------------------------------------------

void MetaTypeSetUp<BoundingBox>::Describe(MetaTypeBuilder<BoundingBox>& b) {
    b.AddFlags(MetaFlag_NoBlock);
    b.Member("mMin", &BoundingBox::mMin);
    b.Member("mMax", &BoundingBox::mMax);
}

void MetaTypeSetUp<Sphere>::Describe(MetaTypeBuilder<Sphere>& b) {
    b.Member("mCenter", &Sphere::mCenter);
    b.Member("mRadius", &Sphere::mRadius);
}

// ---- Dates, task owners and console lines ---------------------------------------------------------------

void MetaTypeSetUp<DateStamp>::Describe(MetaTypeBuilder<DateStamp>& b) {
    b.Member("mSec", &DateStamp::mSec);
    b.Member("mMin", &DateStamp::mMin);
    b.Member("mHour", &DateStamp::mHour);
    b.Member("mMday", &DateStamp::mMday);
    b.Member("mMon", &DateStamp::mMon);
    b.Member("mYear", &DateStamp::mYear);
    b.Member("mWday", &DateStamp::mWday);
    b.Member("mYday", &DateStamp::mYday);
    b.Member("mIsdst", &DateStamp::mIsdst);
}

MetaClassDescription* TaskOwner::GetMetaClassDescription() const { return TypeDescriptionOf<TaskOwner>(); }

void MetaTypeSetUp<TaskOwner>::Describe(MetaTypeBuilder<TaskOwner>& b) {
    b.Lifetime(&MetaLifetimeVirtual<TaskOwner>::kTable);
    b.Member("mTaskID", &TaskOwner::mTaskID, 0x20);
    // Id 4 is installed on a few types and never looked up by the engine.
    b.Operation(4, &MetaOpSucceed);
    b.Operation(MetaOperation_StreamMembers, &MetaDefaultStreamMembers);
}

// Described by name, size and lifetime only: no members are streamed.
void MetaTypeSetUp<ResourceAddress>::Describe(MetaTypeBuilder<ResourceAddress>&) {}

MetaClassDescription* ConsoleLineTypeDescription() { return TypeDescriptionOf<ConsoleLine>(); }
