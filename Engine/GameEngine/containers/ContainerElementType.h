#pragma once

struct MetaClassDescription;

// The description a container reports for its element type T.
template <class T>
MetaClassDescription* ContainerElementType() {
    return nullptr;
}
