#pragma once

#include "GameEngine/containers/ContainerElementType.h"
#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/containers/SArray.h"

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

class MetaStream;

// A dynamic array of records that others hold by address (key callbacks, light groups, texture callbacks):
// each element is an object of its own, owned by the array, so growing, reading or removing never moves the
// others. It is described as the DCArray of its element type ("DCArray<T>", counted and streamed as one):
// the walks of its description visit the objects themselves. Code uses it as a vector of owning pointers.
template <class T>
class OwnedArray : public ContainerInterface {
public:
    using Owned = std::unique_ptr<T>;
    using value_type = Owned;

    OwnedArray() = default;
    OwnedArray(const OwnedArray&) = delete;
    OwnedArray& operator=(const OwnedArray&) = delete;
    ~OwnedArray() override = default;

    size_t size() const { return mElements.size(); }
    bool empty() const { return mElements.empty(); }
    Owned& operator[](size_t index) { return mElements[index]; }
    const Owned& operator[](size_t index) const { return mElements[index]; }
    Owned& back() { return mElements.back(); }
    auto begin() { return mElements.begin(); }
    auto end() { return mElements.end(); }
    auto begin() const { return mElements.begin(); }
    auto end() const { return mElements.end(); }
    void reserve(size_t count) {
        mElements.reserve(count);
        Sync();
    }
    void push_back(Owned element) {
        mElements.push_back(std::move(element));
        Sync();
    }
    void clear() {
        mElements.clear();
        Sync();
    }

    // ---- ContainerInterface ---------------------------------------------------------------------------------
    MetaClassDescription* GetElementType() override { return ContainerElementType<T>(); }
    int32_t GetNumElements() const override { return mSize; }
    String GetElementName(int32_t position) override { return String(position); }
    void* GetElement(int32_t position) override {
        return position >= 0 && position < mSize ? mElements[size_t(position)].get() : nullptr;
    }
    void Clear() override { clear(); }
    // Grows with default records; shrinking destroys the last ones.
    bool Resize(int32_t count) override {
        if (count < 0) return false;
        try {
            std::vector<Owned> added;
            for (int32_t i = mSize; i < count; ++i) {
                added.emplace_back(new (std::nothrow) T());
                if (!added.back()) return false;
            }
            mElements.reserve(size_t(count));
            if (count < mSize) mElements.resize(size_t(count));
            for (Owned& element : added) mElements.push_back(std::move(element));
        } catch (const std::bad_alloc&) {
            return false;
        }
        Sync();
        return true;
    }
    void RemoveElement(int32_t position) override {
        if (position < 0 || position >= mSize) return;
        mElements.erase(mElements.begin() + position);
        Sync();
    }
    // Only a default record can be added: the records are the array's own and are never copied.
    bool InsertElement(int32_t position, const void*, const void* value, MetaClassDescription*) override {
        if (value || position < 0 || position > mSize) return false;
        try {
            Owned element(new (std::nothrow) T());
            if (!element) return false;
            mElements.insert(mElements.begin() + position, std::move(element));
        } catch (const std::bad_alloc&) {
            return false;
        }
        Sync();
        return true;
    }
    bool SetElement(int32_t, const void*, const void*, MetaClassDescription*) override { return false; }

    // Operations of the description (OwnedArrayMeta.h): the count and each record, as DCArray streams them;
    // reading adds the records it read behind the present ones, or nothing when one fails.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_StateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_Equals(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                        void* userData);
    static int32_t MetaOperation_ParseText(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                           void* userData);
    static int32_t MetaOperation_FormatText(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                            void* userData);
    static int32_t MetaOperation_VisitHandles(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);

    // The described count and capacity follow the records.
    int32_t mSize = 0;
    int32_t mCapacity = 0;

private:
    void Sync() {
        mSize = int32_t(mElements.size());
        mCapacity = int32_t(mElements.capacity());
    }

    std::vector<Owned> mElements;
};

template <class T>
struct MetaTypeName<OwnedArray<T>> {
    static constexpr auto kName = MetaTemplateName("DCArray", MetaTypeName<T>::kName);
};
template <class T>
    requires ContainerDescribedType<T>
struct MetaTypeSetUp<OwnedArray<T>> {
    static void Describe(MetaTypeBuilder<OwnedArray<T>>& b);
};

// A fixed number of such arrays, streamed one after the other in place (they cannot be copied aside).
template <class T, int N>
    requires ContainerDescribedType<T>
struct MetaTypeSetUp<SArray<OwnedArray<T>, N>> {
    static void Describe(MetaTypeBuilder<SArray<OwnedArray<T>, N>>& b);
    static int32_t StreamArrays(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
    static int32_t FinishArrays(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
};
