#pragma once

// Assigns a value to itself through a second name, as code that does so by accident would; a plain `x = x`
// is refused by the compilers' self-assignment warnings.
template <class T>
void AssignToItself(T& value) {
    T& same = value;
    value = same;
}
