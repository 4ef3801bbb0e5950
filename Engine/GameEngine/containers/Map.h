#pragma once

#include "GameEngine/containers/ContainerElementType.h"
#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/containers/NodeContainerInterface.h"
#include "GameEngine/containers/StdAllocator.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <new>
#include <utility>

// The engine's ordered map: a standard ordered map (unique keys, ascending order) whose nodes come from
// the size-class pools, with the reflective ContainerInterface. Engine code uses the standard map
// operations; generic code reaches entries by position (a walk from the first entry) or by an iterator
// that keeps its node, so a walk through the interface is linear.
//
// The tree's head lives inside the map object, so an empty map allocates nothing; nodes carry 64-bit links,
// so a node takes a larger size class than on a 32-bit build.
namespace ContainerDetail {
template <class K, class V, class Less>
using MapBase = std::map<K, V, Less, StdAllocator<std::pair<const K, V>>>;
} // namespace ContainerDetail

template <class K, class V, class Less = std::less<K>>
class Map : public ContainerDetail::MapBase<K, V, Less>,
            public NodeContainerInterface<Map<K, V, Less>, typename ContainerDetail::MapBase<K, V, Less>::iterator> {
public:
    using Base = ContainerDetail::MapBase<K, V, Less>;
    using NodeIt = typename Base::iterator;
    using Base::Base;

    Map() = default;

    // The standard map's find, walking the tree with no branch on the comparison: with keys in no particular
    // order each step's direction is a coin toss, and a mispredicted branch threw away what the processor had
    // started meanwhile (the next look-up's cache misses among it). A child picked by a mask lets consecutive
    // look-ups overlap. Heterogeneous look-ups of a transparent ordering keep the standard walk.
    // The walk reads the nodes of the GNU library's tree; with another library the standard find serves.
#if defined(__GLIBCXX__)
    using Base::find;
    NodeIt find(const K& key) { return NodeIt(const_cast<std::_Rb_tree_node_base*>(FindNode(key))); }
    typename Base::const_iterator find(const K& key) const { return typename Base::const_iterator(FindNode(key)); }
#endif

    // ContainerInterface
    MetaClassDescription* GetElementType() override { return ContainerElementType<V>(); }
    MetaClassDescription* GetKeyType() override { return ContainerElementType<K>(); }
    int32_t GetNumElements() const override { return static_cast<int32_t>(this->size()); }
    bool IsKeyed() const override { return true; }

    // The key at the position as text; the empty String past the end.
    String GetElementName(int32_t position) override {
        NodeIt it = At(position);
        return it == this->end() ? String() : ContainerKeyText(&it->first, GetKeyType());
    }
    void* GetElement(int32_t position) override {
        NodeIt it = At(position);
        return it == this->end() ? nullptr : &it->second;
    }
    void* GetKey(int32_t position) override {
        NodeIt it = At(position);
        return it == this->end() ? nullptr : const_cast<K*>(&it->first);
    }

    void RemoveElement(int32_t position) override {
        NodeIt it = At(position);
        if (it != this->end()) this->erase(it);
    }
    // The same as SetElement: the position plays no part.
    bool InsertElement(int32_t position, const void* key, const void* value, MetaClassDescription* type) override {
        return SetElement(position, key, value, type);
    }
    // The value under the key becomes a copy of value (a default V for null), the entry being made first
    // when the key is absent. A null key stores nothing.
    bool SetElement(int32_t, const void* key, const void* value, MetaClassDescription*) override {
        if (!key) return false;
        const K& k = *static_cast<const K*>(key);
        try {
            V copy = value ? V(*static_cast<const V*>(value)) : V();
            NodeIt it = this->lower_bound(k);
            if (it == this->end() || this->key_comp()(k, it->first))
                this->emplace_hint(it, k, std::move(copy));
            else
                it->second = std::move(copy);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    // Operations of the map's description (ContainerMeta.h).
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_StateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_Equals(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                        void* userData);

private:
    friend NodeContainerInterface<Map<K, V, Less>, NodeIt>;

#if defined(__GLIBCXX__)
    static const K& NodeKeyOf(const std::_Rb_tree_node_base* node) {
        return static_cast<const std::_Rb_tree_node<typename Base::value_type>*>(node)->_M_valptr()->first;
    }
    // The lowest node whose key is not below the key, when its key is the key; the head (end) otherwise.
    const std::_Rb_tree_node_base* FindNode(const K& key) const {
        const std::_Rb_tree_node_base* const head = this->cend()._M_node;
        const Less less = this->key_comp();
        const std::_Rb_tree_node_base* found = head;
        const auto bits = [](const std::_Rb_tree_node_base* p) { return reinterpret_cast<uintptr_t>(p); };
        const auto pick = [](uintptr_t ifSet, uintptr_t ifClear, uintptr_t mask) {
            return reinterpret_cast<const std::_Rb_tree_node_base*>((ifSet & mask) | (ifClear & ~mask));
        };
        for (const std::_Rb_tree_node_base* node = head->_M_parent; node;) {
            // All ones when the node's key is below the key: the walk goes right and keeps what it found.
            const uintptr_t right = uintptr_t(0) - uintptr_t(less(NodeKeyOf(node), key));
            found = pick(bits(found), bits(node), right);
            node = pick(bits(node->_M_right), bits(node->_M_left), right);
        }
        return found == head || less(key, NodeKeyOf(found)) ? head : found;
    }
#endif
    NodeIt FirstNode() { return this->begin(); }
    NodeIt EndNode() { return this->end(); }
    String NodeName(NodeIt node, int32_t) {
        return node == this->end() ? String() : ContainerKeyText(&node->first, GetKeyType());
    }
    void* NodeElement(NodeIt node) { return &node->second; }
    void* NodeKey(NodeIt node) { return const_cast<K*>(&node->first); }

    // The entry at a position, walking from the first; end() for any position outside 0 .. count - 1.
    NodeIt At(int32_t position) {
        if (position < 0 || position >= GetNumElements()) return this->end();
        return std::next(this->begin(), position);
    }
};

// The ordering is always written out: "Map<Symbol,int,less<Symbol>>".
template <class K, class V, class Less>
struct MetaTypeName<Map<K, V, Less>> {
    static constexpr auto kName =
        MetaTemplateName("Map", MetaTypeName<K>::kName, MetaTypeName<V>::kName, MetaTypeName<Less>::kName);
};

// A map of described key and value types is described (set-up in ContainerMeta.h, as for DCArray).
template <class K, class V, class Less>
    requires ContainerDescribedType<K> && ContainerDescribedType<V> && MetaHasTypeName<Less>
struct MetaTypeSetUp<Map<K, V, Less>> {
    static void Describe(MetaTypeBuilder<Map<K, V, Less>>& b);
};

// The text map most sources use is compiled once, tree included, in ContainerDescriptionsTextMaps.cpp.
extern template class std::map<String, String, std::less<String>, StdAllocator<std::pair<const String, String>>>;
extern template class NodeContainerInterface<Map<String, String>, Map<String, String>::NodeIt>;
extern template class Map<String, String>;
