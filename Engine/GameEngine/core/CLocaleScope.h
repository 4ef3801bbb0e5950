#pragma once

#include <locale.h>

// Puts the calling thread in the "C" locale for its lifetime: the C library's number forms must not follow
// the process locale (a decimal comma would corrupt numbers written or read as text).
class CLocaleScope {
public:
    // The "C" locale, made once; null when it cannot be had.
    static locale_t CLocale() {
        static const locale_t sC = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return sC;
    }

    CLocaleScope() {
        const locale_t c = CLocale();
        mPrevious = c ? uselocale(c) : static_cast<locale_t>(nullptr);
    }
    ~CLocaleScope() {
        if (mPrevious) uselocale(mPrevious);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t mPrevious;
};
