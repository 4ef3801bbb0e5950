#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"

// Appends the words of text to out, each trimmed. Words are split at any of the separators (null: blank,
// tab, line feed and carriage return). A word that starts with a double or single quote runs to the
// matching quote and may hold separators; an empty double-quoted word is kept, an empty single-quoted one
// dropped. An unclosed quote takes the rest of the text, the quote included.
// False when the array could not grow: the words before that one are kept, nothing after it is appended.
bool Tokenize(const String& text, DCArray<String>& out, const String* separators = nullptr);
