#pragma once

#include <cstdint>

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"

struct MetaClassDescription;
struct MetaMemberEntry;
class PropertySet;

// A sound resource (".wav" and the other sound files): the file's name and the location that holds it, its
// length once measured and whether it plays as a stream. No byte of the file is read here: the audio thread
// opens and decodes it by name and location.
class SoundData {
public:
    // The default property set of sound-data chore resources.
    static constexpr const char* kModulePropsFile = "module_sound_data.prop";

    // The cached length when it is above 0 and force is false; otherwise the sound system measures the file
    // (0 without a sound system or an answer, which is asked again next time).
    float GetLength(bool force = false);
    // Has the audio thread load the file and hold it (as a stream or as a sample) / let go of it.
    void Preload(bool stream);
    void Unload();
    bool GetStream() const { return mbStream; }
    void SetStream(bool stream) { mbStream = stream; }
    float GetLengthCached() const { return mLength; }
    void SetLength(float seconds) { mLength = seconds; }
    const Symbol& GetName() const { return mName; }
    const Ptr<ResourceConcreteLocation>& GetLocation() const { return mpLocation; }
    // The location's name, which is what the sound system is given; empty without a location.
    Symbol GetLocationName() const;

    // Id 11: GetLength without force, written into the float user data.
    static int32_t MetaOperation_QueryDuration(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    // Id 72: the default; on success the sound keeps the record it was attached to.
    static int32_t MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData);

    Symbol mName;
    Ptr<ResourceConcreteLocation> mpLocation;
    float mLength = -1.0f;
    bool mbStream = false;
    Ptr<HandleObjectInfo> mpHandleObjectInfo;
};

// Builds the default set of sound-data properties and publishes it in the location as "module_sound_data.prop".
bool DefaultSoundDataProperties(ResourceConcreteLocation* location);
// The default set itself, for the builder and for tests.
void AddSoundDataPropertyDefaults(PropertySet& set);
// The sound's own set (its full name with ".prop" appended) when some location holds it and it descends from
// "module_sound_data.prop"; otherwise the handle of "module_sound_data.prop".
Handle<PropertySet> GetSoundDataPropertySet(const Symbol& resource);

template <>
struct MetaTypeName<SoundData> {
    static constexpr auto kName = MetaName("SoundData");
};
template <>
struct MetaTypeSetUp<SoundData> {
    static void Describe(MetaTypeBuilder<SoundData>& b);
};
