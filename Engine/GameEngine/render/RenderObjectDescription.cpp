#include "GameEngine/render/RenderObjectDescription.h"

namespace {

RenderObjectInterface* AsInterface(void* object) { return static_cast<RenderObjectInterface*>(object); }

MetaClassDescription* ResolveRenderObject(void** object, MetaClassDescription** type) {
    RenderObjectInterface* base = object ? AsInterface(*object) : nullptr;
    if (!base || !type) return type ? *type : nullptr;
    *type = base->GetTypeDescription();
    *object = base->GetObject();
    return *type;
}

// A mesh goes back to its pool through its own description; any other object comes from the engine heap.
void DeleteRenderObject(void* object) {
    RenderObjectInterface* base = AsInterface(object);
    if (!base) return;
    if (RenderObject_Mesh* mesh = base->AsMesh()) {
        TypeDescriptionOf<RenderObject_Mesh>()->Delete(mesh);
        return;
    }
    EngineDelete(base);
}

void DestroyRenderObject(void* object) {
    if (RenderObjectInterface* base = AsInterface(object)) base->~RenderObjectInterface();
}

constexpr MetaLifetimeTable kRenderObjectLifetime{nullptr,           &DeleteRenderObject, nullptr, nullptr,
                                                  &DestroyRenderObject, &ResolveRenderObject};

} // namespace

MetaClassDescription* RenderObjectInterface::GetTypeDescription() { return TypeDescriptionOf<RenderObjectInterface>(); }

// The scene pointer is not described: it is the holder's, never streamed. The members lie where the base
// lies, at the start of every object described this way.
void DescribeAsRenderObject(MetaDescriptionBuilder& b) {
    b.Lifetime(&kRenderObjectLifetime);
    b.Member("mName", MetaFieldOffset(&RenderObjectInterface::mName),
             TypeDescriptionOf<Symbol>());
    b.Member("mRenderLayer", MetaFieldOffset(&RenderObjectInterface::mRenderLayer),
             TypeDescriptionOf<int32_t>());
    b.Member("mRenderDirty", MetaFieldOffset(&RenderObjectInterface::mRenderDirty),
             TypeDescriptionOf<uint32_t>());
    b.Member("mRenderCategory", MetaFieldOffset(&RenderObjectInterface::mRenderCategory),
             TypeDescriptionOf<uint32_t>());
}

void MetaTypeSetUp<RenderObjectInterface>::Describe(MetaTypeBuilder<RenderObjectInterface>& b) {
    DescribeAsRenderObject(b);
}
