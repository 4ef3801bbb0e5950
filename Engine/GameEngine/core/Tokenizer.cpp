#include "GameEngine/core/Tokenizer.h"

namespace {

const String& DefaultSeparators() {
    static const String sSeparators(" \t\n\r");
    return sSeparators;
}

bool Append(DCArray<String>& out, String token, bool keepEmpty) {
    token.Trim();
    return (token.empty() && !keepEmpty) || out.Push(std::move(token));
}

} // namespace

bool Tokenize(const String& text, DCArray<String>& out, const String* separators) {
    const String& seps = separators ? *separators : DefaultSeparators();
    const size_t length = text.size();
    size_t pos = 0;
    while (length > 0) {
        while (pos < length && seps.find(text[pos]) != String::npos) ++pos;
        const char c = pos < length ? text[pos] : '\0';

        if (c == '"' || c == '\'') {
            const size_t close = text.find(c, pos + 1);
            if (close == String::npos) return Append(out, text.substr(pos), false);
            if (!Append(out, text.substr(pos + 1, close - pos - 1), c == '"')) return false;
            pos = close + 1;
            continue;
        }

        const size_t next = pos < length ? text.find_first_of(seps, pos + 1) : String::npos;
        if (next == String::npos) return pos >= length || Append(out, text.substr(pos), false);
        if (!Append(out, text.substr(pos, next - pos), false)) return false;
        pos = next + 1;
    }
    return true;
}

bool String::SplitWords(const String& text, DCArray<String>& out) {
    DCArray<String> words;
    if (!Tokenize(text, words)) return false;
    for (int32_t i = 0; i < words.GetSize(); ++i)
        if (!words[i].empty() && !out.Push(words[i])) return false;
    return true;
}
