#include "GameEngine/core/Tokenizer.h"

namespace {

const String& DefaultSeparators() {
    static const String sSeparators(" \t\n\r");
    return sSeparators;
}

void Append(std::vector<String>& out, String token, bool keepEmpty) {
    token.Trim();
    if (!token.empty() || keepEmpty) out.push_back(std::move(token));
}

} // namespace

void Tokenize(const String& text, std::vector<String>& out, const String* separators) {
    const String& seps = separators ? *separators : DefaultSeparators();
    const size_t length = text.size();
    size_t pos = 0;
    while (length > 0) {
        while (pos < length && seps.find(text[pos]) != String::npos) ++pos;
        const char c = pos < length ? text[pos] : '\0';

        if (c == '"' || c == '\'') {
            const size_t close = text.find(c, pos + 1);
            if (close == String::npos) {
                Append(out, text.substr(pos), false);
                return;
            }
            Append(out, text.substr(pos + 1, close - pos - 1), c == '"');
            pos = close + 1;
            continue;
        }

        const size_t next = pos < length ? text.find_first_of(seps, pos + 1) : String::npos;
        if (next == String::npos) {
            if (pos < length) Append(out, text.substr(pos), false);
            return;
        }
        Append(out, text.substr(pos, next - pos), false);
        pos = next + 1;
    }
}
