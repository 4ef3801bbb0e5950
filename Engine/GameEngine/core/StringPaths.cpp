#include "GameEngine/core/String.h"

// Paths may mix '\\' and '/' (names built on one platform, joined on another): every search below takes
// the last separator of either kind.

namespace {
constexpr const char* kSeparators = "\\/";
}

String String::FileName() const {
    size_t cut = rfind('!');
    if (cut == npos) cut = find_last_of(kSeparators);
    return cut == npos ? *this : substr(cut + 1);
}

String String::FileNameWithoutExtension() const {
    String name = FileName();
    size_t dot = name.rfind('.');
    if (dot != npos) name.erase(dot);
    return name;
}

String String::DirectoryPart() const {
    size_t cut = find_last_of(kSeparators);
    return cut == npos ? String() : substr(0, cut + 1);
}

String String::ParentDirectory() const {
    if (empty()) return String();
    String path(*this);
    if (path.back() == '\\' || path.back() == '/') path.pop_back();
    return path.DirectoryPart();
}

String String::ParentFolderName() const {
    size_t cut = find_last_of(kSeparators);
    if (cut == npos) return *this;
    return substr(0, cut).FileName();
}

String String::Extension() const {
    size_t dot = rfind('.');
    return dot == npos ? String() : substr(dot + 1);
}

String& String::RemoveExtension() {
    size_t dot = rfind('.');
    if (dot != npos) erase(dot);
    return *this;
}

String& String::SetExtension(const char* extension) {
    std::string_view ext = View(extension);
    if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
    size_t dot = rfind('.');
    if (dot == npos) {
        push_back('.');
        append(ext);
    } else {
        replace(dot + 1, npos, ext);
    }
    return *this;
}

String& String::TruncateAtSecondDot() {
    size_t first = find('.');
    if (first == npos) return *this;
    size_t second = find('.', first + 1);
    if (second != npos) erase(second);
    return *this;
}
