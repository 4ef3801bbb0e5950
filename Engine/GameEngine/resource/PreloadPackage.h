#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Deque.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/dlg/DlgObjID.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <cstdint>

// The preload packages that scenes and dialogs are shipped with: the resources they will need, and for
// dialogs when each resource is first and last seen after a node starts. Their preloads queue the
// resources on the background load queue (AsyncLoadManager).
struct PreloadPackage {
    struct ResourceKey {
        Symbol mResourceName;
        uint64_t mMetaClassDescriptionCrc = 0; // name hash of the resource's type description

        // Keys order and match by name alone, as Symbols do: the type hash plays no part.
        friend bool operator<(const ResourceKey& a, const ResourceKey& b) { return a.mResourceName < b.mResourceName; }
    };

    // Seconds from the dialog's start at which a resource is first and last seen.
    struct ResourceSeenTimes {
        float mfEarliest = 0.0f;
        float mfLatest = 0.0f;
        Set<Symbol> mAdditionalScenes;
    };

    // File extension "preloadpackagerts".
    struct RuntimeDataScene {
        DCArray<ResourceKey> mResources;
        String mName; // the package's resource name (operation 22); not stored

        static int32_t MetaOperation_AssignName(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                void* userData);

        // Preloads every resource of a known type, then queues them in one batch; with `wait`, returns
        // once they are loaded (or failed).
        void Preload(float delay, int32_t batchOffset, bool wait);
    };

    // File extension "preloadpackagertd".
    struct RuntimeDataDialog {
        struct DialogResourceInfo {
            ResourceKey mResourceKey;
            ResourceSeenTimes mResourceSeenTimes;
        };
        struct DlgObjIdAndResourceVector {
            DlgObjID mID;
            DCArray<DialogResourceInfo> mVector; // sorted by mfEarliest
        };
        struct StartNodeOffset {
            DlgObjID mStartNodeChain;
            float fStartTimeSeconds = 0.0f;
            float mfMinDurationToPreload = 0.0f;
        };
        struct DlgObjIdAndStartNodeOffset {
            DlgObjID mID;
            StartNodeOffset mOffset;
        };

        DCArray<DlgObjIdAndResourceVector> mDialogResourceVectors;
        DCArray<DlgObjIdAndStartNodeOffset> mStartNodeOffsets;
        String mName; // the record's resource name (operation 22); not stored

        static int32_t MetaOperation_AssignName(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                void* userData);

        // Preloads the resources seen from the node's start (or from the start of the chain the node sits
        // in) within the window (seconds; 0 or less: to the end). Answers whether a resource list was found
        // for the node (or the node was preloaded recently).
        bool PreloadFrom(const DlgObjID& node, float delay, float window, int32_t batchOffset, bool wait,
                     bool useSceneTimer);

    private:
        bool PreloadNode(const DlgObjID& key, const DlgObjID& node, float delay, float window,
                         float start, bool fromFirst, int32_t batchOffset, bool wait, bool useSceneTimer);
    };

    static constexpr int32_t kRecentDialogNodeCount = 5;

    // The dialog nodes preloaded most recently, the latest first (main thread).
    static Deque<DlgObjID>& RecentDialogNodes();
    // The scene step empties the list whenever it runs a full script garbage collection.
    static void ClearRecentDialogNodes();
};

template <>
struct MetaTypeName<PreloadPackage::ResourceKey> {
    static constexpr auto kName = MetaName("PreloadPackage::ResourceKey");
};
template <>
struct MetaTypeName<PreloadPackage::ResourceSeenTimes> {
    static constexpr auto kName = MetaName("PreloadPackage::ResourceSeenTimes");
};
template <>
struct MetaTypeName<PreloadPackage::RuntimeDataDialog::DialogResourceInfo> {
    static constexpr auto kName = MetaName("PreloadPackage::RuntimeDataDialog::DialogResourceInfo");
};
// The records are streamed member by member in the order described; no flags, no operations of their own.
template <>
struct MetaTypeSetUp<PreloadPackage::ResourceKey> {
    static void Describe(MetaTypeBuilder<PreloadPackage::ResourceKey>& b);
};
template <>
struct MetaTypeSetUp<PreloadPackage::ResourceSeenTimes> {
    static void Describe(MetaTypeBuilder<PreloadPackage::ResourceSeenTimes>& b);
};
template <>
struct MetaTypeSetUp<PreloadPackage::RuntimeDataDialog::DialogResourceInfo> {
    static void Describe(MetaTypeBuilder<PreloadPackage::RuntimeDataDialog::DialogResourceInfo>& b);
};

template <>
struct MetaTypeName<PreloadPackage::RuntimeDataScene> {
    static constexpr auto kName = MetaName("PreloadPackage::RuntimeDataScene");
};
template <>
struct MetaTypeName<PreloadPackage::RuntimeDataDialog> {
    static constexpr auto kName = MetaName("PreloadPackage::RuntimeDataDialog");
};
// The resource types: name and file extension. Their members are described once the descriptions of the
// member types (Symbol, uint64, float and the arrays of the records) exist.
template <>
struct MetaTypeSetUp<PreloadPackage::RuntimeDataScene> {
    static void Describe(MetaTypeBuilder<PreloadPackage::RuntimeDataScene>& b);
};
template <>
struct MetaTypeSetUp<PreloadPackage::RuntimeDataDialog> {
    static void Describe(MetaTypeBuilder<PreloadPackage::RuntimeDataDialog>& b);
};

template <>
struct MetaTypeName<PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector> {
    static constexpr auto kName = MetaName("PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector");
};
template <>
struct MetaTypeSetUp<PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector> {
    static void Describe(MetaTypeBuilder<PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector>& b);
};
template <>
struct MetaTypeName<PreloadPackage::RuntimeDataDialog::StartNodeOffset> {
    static constexpr auto kName = MetaName("PreloadPackage::StartNodeOffset");
};
template <>
struct MetaTypeSetUp<PreloadPackage::RuntimeDataDialog::StartNodeOffset> {
    static void Describe(MetaTypeBuilder<PreloadPackage::RuntimeDataDialog::StartNodeOffset>& b);
};
template <>
struct MetaTypeName<PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset> {
    static constexpr auto kName = MetaName("PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset");
};
template <>
struct MetaTypeSetUp<PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset> {
    static void Describe(MetaTypeBuilder<PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset>& b);
};
