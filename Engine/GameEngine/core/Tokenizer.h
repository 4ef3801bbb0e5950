#pragma once

#include "GameEngine/core/String.h"

#include <utility>

// Hands one word to the output; false when the output could not take it.
using TokenSink = bool (*)(void* out, String&& word);

// Appends the words of text to out, each trimmed. Words are split at any of the separators (null: blank,
// tab, line feed and carriage return). A word that starts with a double or single quote runs to the
// matching quote and may hold separators; an empty double-quoted word is kept, an empty single-quoted one
// dropped. An unclosed quote takes the rest of the text, the quote included.
// False when the output could not take a word: the words before that one are kept, nothing after it is
// handed over.
bool TokenizeTo(const String& text, TokenSink sink, void* out, const String* separators = nullptr);

// Tokenize into any array that answers Push(String) with whether it could grow.
template <class Out>
bool Tokenize(const String& text, Out& out, const String* separators = nullptr) {
    return TokenizeTo(
        text, [](void* to, String&& word) -> bool { return static_cast<Out*>(to)->Push(std::move(word)); }, &out,
        separators);
}
