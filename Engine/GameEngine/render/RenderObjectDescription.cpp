#include "GameEngine/render/RenderObjectDescription.h"

namespace {

RenderObjectInterface* AsInterface(void* object) { return static_cast<RenderObjectInterface*>(object); }

MetaClassDescription* ResolveRenderObject(void** object, MetaClassDescription** type) {
    RenderObjectInterface* base = object ? AsInterface(*object) : nullptr;
    if (!base || !type) return type ? *type : nullptr;
    if (RenderObject_Mesh* mesh = base->AsMesh()) {
        *object = mesh;
        *type = TypeDescriptionOf<RenderObject_Mesh>();
    } else {
        *object = base->GetObject();
    }
    return *type;
}

// A mesh goes back to its pool through its own description; any other object frees itself.
void DeleteRenderObject(void* object) {
    RenderObjectInterface* base = AsInterface(object);
    if (!base) return;
    if (RenderObject_Mesh* mesh = base->AsMesh()) {
        TypeDescriptionOf<RenderObject_Mesh>()->Delete(mesh);
        return;
    }
    delete base;
}

void DestroyRenderObject(void* object) {
    if (RenderObjectInterface* base = AsInterface(object)) base->~RenderObjectInterface();
}

constexpr MetaLifetimeTable kRenderObjectLifetime{nullptr,           &DeleteRenderObject, nullptr, nullptr,
                                                  &DestroyRenderObject, &ResolveRenderObject};

} // namespace

// The scene pointer is not described: it is the holder's, never streamed.
void MetaTypeSetUp<RenderObjectInterface>::Describe(MetaTypeBuilder<RenderObjectInterface>& b) {
    b.Lifetime(&kRenderObjectLifetime);
    b.Member("mName", &RenderObjectInterface::mName);
    b.Member("mRenderLayer", &RenderObjectInterface::mRenderLayer);
    b.Member("mRenderDirty", &RenderObjectInterface::mRenderDirty);
    b.Member("mRenderCategory", &RenderObjectInterface::mRenderCategory);
}
