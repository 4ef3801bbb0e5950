#include "Host/os/OsSettingsStore.h"

#include "Host/os/OsFile.h"
#include "Host/os/OsUserFolders.h"

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

constexpr const char kFileExtension[] = ".cfg";

bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y) return false;
    }
    return true;
}

void AppendEscaped(std::string& out, const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '=': out += "\\="; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += char(c);
            }
        }
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes text[from, to); false for an unknown or cut escape.
bool Unescape(const std::string& text, size_t from, size_t to, std::string& out) {
    out.clear();
    for (size_t i = from; i < to; ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= to) return false;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case '=': out += '='; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            if (i + 2 >= to) return false;
            const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0) return false;
            out += char(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

// The first '=' that no '\' escapes; npos when none.
size_t FindSeparator(const std::string& line) {
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
            continue;
        }
        if (line[i] == '=') return i;
    }
    return std::string::npos;
}

// The section file's text; true and empty when the file is missing. False when it cannot be read whole.
bool ReadText(const std::string& path, std::string& text) {
    text.clear();
    OsFile file = OsFile::Open(path.c_str(), eOsFileAccess_Read, eOsFile_OpenExisting);
    if (!file.IsOpen()) return OsFile::LastError() == ENOENT;
    uint64_t size = 0;
    if (!file.GetSize(size) || size > OsSettingsStore::kMaxFileSize) return false;
    text.assign(size, '\0');
    uint64_t read = 0;
    return file.ReadAt(text.data(), size, 0, read) && read == size;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The index of the line whose decoded name is name; -1 when none.
long FindLine(const std::vector<std::string>& lines, const std::string& name) {
    std::string decoded;
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t separator = FindSeparator(lines[i]);
        if (separator == std::string::npos) continue;
        if (Unescape(lines[i], 0, separator, decoded) && EqualsNoCase(decoded, name)) return long(i);
    }
    return -1;
}

} // namespace

OsSettingsStore::OsSettingsStore(std::string folder) : mFolder(std::move(folder)) {
    if (!mFolder.empty() && mFolder.back() != '/') mFolder += '/';
}

std::mutex& OsSettingsStore::Lock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::string OsSettingsStore::SectionFileName(const std::string& section) {
    if (section.empty() || section.size() > kMaxSectionLength) return std::string();
    static const char kHex[] = "0123456789ABCDEF";
    std::string name;
    for (unsigned char c : section) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                           c == '-' || c == '_';
        if (plain) {
            name += char(c);
        } else {
            name += '%';
            name += kHex[c >> 4];
            name += kHex[c & 15];
        }
    }
    return name + kFileExtension;
}

bool OsSettingsStore::CountUtf16Units(const std::string& text, size_t& units) {
    units = 0;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length;
        uint32_t code;
        if (c == 0) return false;
        if (c < 0x80) {
            length = 1;
            code = c;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Over-long forms, surrogates and values past U+10FFFF are not text.
        static const uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        units += code >= 0x10000 ? 2 : 1;
        i += length;
    }
    return true;
}

bool OsSettingsStore::SetValue(const std::string& section, const std::string& name, const std::string& value) {
    const std::string fileName = SectionFileName(section);
    size_t units = 0;
    if (fileName.empty() || mFolder.empty() || name.empty() || name.size() > kMaxNameLength) return false;
    if (!CountUtf16Units(name, units) || !CountUtf16Units(value, units) || units > kMaxWrittenUnits) return false;

    std::lock_guard<std::mutex> guard(Lock());
    const std::string path = mFolder + fileName;
    std::string text;
    // A file that cannot be read whole is left as it is: rewriting it would lose what it holds.
    if (!ReadText(path, text)) return false;
    ReplaceValue(text, name, value);
    if (!OsMakeFolders(mFolder)) return false;
    OsFile file;
    std::string temporary;
    if (!OsReplacementFile::Begin(path.c_str(), eOsFileAccess_Write, file, temporary)) return false;
    uint64_t written = 0;
    if (!file.WriteAt(text.data(), text.size(), 0, written) || written != text.size() ||
        !OsReplacementFile::Commit(file, temporary.c_str(), path.c_str())) {
        file.Close();
        OsReplacementFile::Discard(temporary.c_str());
        return false;
    }
    return true;
}

bool OsSettingsStore::GetValue(const std::string& section, const std::string& name, std::string& value) const {
    const std::string fileName = SectionFileName(section);
    if (fileName.empty() || mFolder.empty() || name.empty()) return false;
    std::string text;
    {
        std::lock_guard<std::mutex> guard(Lock());
        if (!ReadText(mFolder + fileName, text)) return false;
    }
    return FindValue(text, name, value);
}

bool OsSettingsStore::FindValue(const std::string& fileText, const std::string& name, std::string& value) {
    const std::vector<std::string> lines = SplitLines(fileText);
    const long at = FindLine(lines, name);
    if (at < 0) return false;
    const std::string& line = lines[size_t(at)];
    std::string decoded;
    size_t units = 0;
    if (!Unescape(line, FindSeparator(line) + 1, line.size(), decoded) || !CountUtf16Units(decoded, units)) {
        value.clear();
        return true;
    }
    if (units > kMaxReadUnits) return false;
    value = decoded;
    return true;
}

void OsSettingsStore::ReplaceValue(std::string& fileText, const std::string& name, const std::string& value) {
    std::vector<std::string> lines = SplitLines(fileText);
    std::string line;
    AppendEscaped(line, name);
    line += '=';
    AppendEscaped(line, value);
    const long at = FindLine(lines, name);
    if (at >= 0)
        lines[size_t(at)] = line;
    else
        lines.push_back(line);
    fileText.clear();
    for (const std::string& each : lines) fileText += each + '\n';
}
