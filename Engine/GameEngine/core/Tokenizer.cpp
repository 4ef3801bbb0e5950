#include "GameEngine/core/Tokenizer.h"

#include <vector>

namespace {

const String& DefaultSeparators() {
    static const String sSeparators(" \t\n\r");
    return sSeparators;
}

bool Append(TokenSink sink, void* out, String token, bool keepEmpty) {
    token.Trim();
    return (token.empty() && !keepEmpty) || sink(out, std::move(token));
}

bool PushToVector(void* out, String&& word) {
    static_cast<std::vector<String>*>(out)->push_back(std::move(word));
    return true;
}

} // namespace

bool TokenizeTo(const String& text, TokenSink sink, void* out, const String* separators) {
    const String& seps = separators ? *separators : DefaultSeparators();
    const size_t length = text.size();
    size_t pos = 0;
    while (length > 0) {
        while (pos < length && seps.find(text[pos]) != String::npos) ++pos;
        const char c = pos < length ? text[pos] : '\0';

        if (c == '"' || c == '\'') {
            const size_t close = text.find(c, pos + 1);
            if (close == String::npos) return Append(sink, out, text.substr(pos), false);
            if (!Append(sink, out, text.substr(pos + 1, close - pos - 1), c == '"')) return false;
            pos = close + 1;
            continue;
        }

        const size_t next = pos < length ? text.find_first_of(seps, pos + 1) : String::npos;
        if (next == String::npos) return pos >= length || Append(sink, out, text.substr(pos), false);
        if (!Append(sink, out, text.substr(pos, next - pos), false)) return false;
        pos = next + 1;
    }
    return true;
}

bool String::SplitWordsTo(const String& text, TokenSink sink, void* out) {
    std::vector<String> words;
    TokenizeTo(text, &PushToVector, &words);
    for (String& word : words)
        if (!word.empty() && !sink(out, std::move(word))) return false;
    return true;
}
