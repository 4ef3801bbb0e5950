#include "GameEngine/props/PropertySet.h"

#include "GameEngine/containers/Deque.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"

#include <yajl/yajl_parse.h>

#include <charconv>
#include <cstring>
#include <new>
#include <system_error>

namespace {

constexpr const char* kJsonChannel = "PropertySet";
// Objects and arrays nested deeper than this end the parse: every level is a set inside a set.
constexpr size_t kMaxJsonDepth = 256;

// What the parser callbacks share: the pending key, the sets being filled (the given one at the bottom)
// and the element counters of the open arrays.
struct JsonContext {
    String mPendingKey;
    bool mbHasPendingKey = false;
    Deque<PropertySet*> mSets;
    Deque<int32_t> mArrayCounters;
    bool mbOutOfMemory = false;

    // The name of the next value: the pending key, else the next index of the open array.
    bool TakeValueName(String& name) {
        if (mbHasPendingKey) {
            name.swap(mPendingKey);
            mPendingKey.clear();
            mbHasPendingKey = false;
            return true;
        }
        if (!mArrayCounters.empty()) {
            name = String(mArrayCounters.back()++);
            return true;
        }
        name.clear();
        return false;
    }

    template <class T>
    int Store(const T& value) {
        try {
            String name;
            // A value with no name (a scalar outside any object or array) has no place to go.
            if (!TakeValueName(name) || mSets.empty()) return 0;
            mSets.back()->SetKeyValue<T>(Symbol(name), value, true);
            return 1;
        } catch (const std::bad_alloc&) {
            mbOutOfMemory = true;
            return 0;
        }
    }

    // Opens an object or an array: a named one becomes an embedded set stored under its name.
    int Open(bool array) {
        if (mSets.empty() || mSets.size() >= kMaxJsonDepth) return 0;
        try {
            String name;
            PropertySet* target = mSets.back();
            if (TakeValueName(name)) {
                const Symbol key(name);
                PropertySet empty;
                target->SetKeyValue<PropertySet>(key, empty, true);
                // The key went where the set's redirect leads: the embedded set is found there.
                PropertySet::KeyInfo* info = nullptr;
                PropertySet* owner = nullptr;
                target->FindKeyInfo(key, &info, &owner, PropertySet::eSearchCreate);
                if (!info || info->GetType() != TypeDescriptionOf<PropertySet>()) return 0;
                target = static_cast<PropertySet*>(info->GetValue());
            } else if (array || mSets.size() != 1) {
                return 0;
            }
            mSets.push_back(target);
            if (array) mArrayCounters.push_back(0);
            return 1;
        } catch (const std::bad_alloc&) {
            mbOutOfMemory = true;
            return 0;
        }
    }

    int Close(bool array) {
        if (mSets.size() <= 1) return 0;
        mSets.pop_back();
        if (array) {
            if (mArrayCounters.empty()) return 0;
            mArrayCounters.pop_back();
        }
        return 1;
    }
};

JsonContext& Ctx(void* ctx) { return *static_cast<JsonContext*>(ctx); }

int OnNull(void* ctx) { return Ctx(ctx).Store<int32_t>(0); }
int OnBoolean(void* ctx, int value) { return Ctx(ctx).Store<bool>(value != 0); }

// Numbers are read here, in the "C" form whatever the process locale is: an integer keeps its low 32 bits,
// a number with a fraction or an exponent is a double.
int OnNumber(void* ctx, const char* text, size_t length) {
    const char* end = text + length;
    if (std::memchr(text, '.', length) || std::memchr(text, 'e', length) || std::memchr(text, 'E', length)) {
        double value = 0.0;
        const std::from_chars_result r = std::from_chars(text, end, value);
        if (r.ec != std::errc() || r.ptr != end) return 0;
        return Ctx(ctx).Store<double>(value);
    }
    long long value = 0;
    const std::from_chars_result r = std::from_chars(text, end, value);
    if (r.ec != std::errc() || r.ptr != end) return 0;
    return Ctx(ctx).Store<int32_t>(static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(value))));
}

int OnString(void* ctx, const unsigned char* text, size_t length) {
    try {
        return Ctx(ctx).Store<String>(String(reinterpret_cast<const char*>(text), length));
    } catch (const std::bad_alloc&) {
        Ctx(ctx).mbOutOfMemory = true;
        return 0;
    }
}

int OnMapKey(void* ctx, const unsigned char* key, size_t length) {
    JsonContext& c = Ctx(ctx);
    try {
        if (length == 0)
            c.mPendingKey = "Zero length JSON Key String";
        else
            c.mPendingKey.assign(reinterpret_cast<const char*>(key), length);
    } catch (const std::bad_alloc&) {
        c.mbOutOfMemory = true;
        return 0;
    }
    c.mbHasPendingKey = true;
    return 1;
}

int OnStartMap(void* ctx) { return Ctx(ctx).Open(false); }
int OnEndMap(void* ctx) { return Ctx(ctx).Close(false); }
int OnStartArray(void* ctx) { return Ctx(ctx).Open(true); }
int OnEndArray(void* ctx) { return Ctx(ctx).Close(true); }

const yajl_callbacks kCallbacks = {
    &OnNull, &OnBoolean, nullptr, nullptr, &OnNumber, &OnString,
    &OnStartMap, &OnMapKey, &OnEndMap, &OnStartArray, &OnEndArray,
};

// The first byte that is not blank, after a UTF-8 byte order mark.
const unsigned char* FirstSignificant(const unsigned char* p, const unsigned char* end) {
    if (end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
    return p;
}

} // namespace

bool PropertySet::ReadJson(const Ptr<DataStream>& stream) {
    if (!stream) return false;
    const uint64_t size = stream->GetSize();
    if (size == 0) return false;
    if (size > UINT32_MAX - 1) {
        ConsoleMessage(1, kJsonChannel, "JSON document too large");
        return false;
    }
    unsigned char* buffer = static_cast<unsigned char*>(EngineHeap::Alloc(uint32_t(size), 4));
    if (!buffer) {
        ConsoleMessage(1, kJsonChannel, "Out of memory reading a JSON document");
        return false;
    }
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = uint32_t(size);
    op.mOffset = 0;
    if (!stream->Read(op) || op.mTransferred != size) {
        EngineHeap::Free(buffer);
        return false;
    }

    // Only an object has a place in a set: anything else is refused before a key is stored.
    const unsigned char* first = FirstSignificant(buffer, buffer + size);
    if (first == buffer + size || *first != '{') {
        ConsoleMessage(1, kJsonChannel, "JSON document refused: its top level is not an object");
        EngineHeap::Free(buffer);
        return false;
    }

    bool ok = false;
    {
        JsonContext context;
        try {
            context.mSets.push_back(this);
        } catch (const std::bad_alloc&) {
            EngineHeap::Free(buffer);
            return false;
        }
        yajl_handle parser = yajl_alloc(&kCallbacks, nullptr, &context);
        if (parser) {
            const size_t length = size_t(buffer + size - first);
            ok = yajl_parse(parser, first, length) == yajl_status_ok && yajl_complete_parse(parser) == yajl_status_ok;
            if (!ok) {
                unsigned char* error = yajl_get_error(parser, 0, first, length);
                ConsoleMessage(1, kJsonChannel, "JSON document not read: %s",
                               context.mbOutOfMemory ? "out of memory" : error ? reinterpret_cast<char*>(error) : "");
                if (error) yajl_free_error(parser, error);
            }
            yajl_free(parser);
        }
    }
    EngineHeap::Free(buffer);
    return ok;
}
