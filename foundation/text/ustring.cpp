#include "foundation/text/ustring.h"

#include <cstdio>

#include "foundation/text/bstringbuilder.h"
#include "foundation/text/bunicodeutils.h"
#include "foundation/text/clocalescope.h"

namespace Tr {

namespace {

BString fill(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
BString fill(char const* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    BString text = UString::FormatV(fmt, ap);
    va_end(ap);
    return text;
}

}  // namespace

BString const& UString::Empty() {
    // Never destroyed, so static destructors that run late may still use it.
    static BString const* const empty = new BString();
    return *empty;
}

BString UString::charToString(char c) { return BString::fromChar(c); }

BString UString::FromInt(int value) { return BString::fromInt(value); }
BString UString::FromInt(long value) { return BString::fromInt(value); }
BString UString::FromInt(long long value) { return BString::fromInt(value); }

BString UString::FormatV(char const* fmt, va_list args) {
    if (fmt == nullptr) {
        return BString();
    }
    // One try on the stack; a longer text is formatted again straight into a result of its
    // exact length. args is copied for each try: a va_list is used up by reading it.
    char small[512];
    va_list ap;
    va_copy(ap, args);
    int n = 0;
    {
        CLocaleScope c;
        n = vsnprintf(small, sizeof(small), fmt, ap);
    }
    va_end(ap);
    if (n < 0) {
        return BString();
    }
    if (n < static_cast<int>(sizeof(small))) {
        return BString(small, n, -1);
    }
    BStringBuilder out(n);
    va_copy(ap, args);
    int written = 0;
    char* text = out.reserve(n);
    {
        CLocaleScope c;
        written = vsnprintf(text, static_cast<size_t>(n) + 1, fmt, ap);
    }
    va_end(ap);
    if (written != n) {
        return BString();
    }
    // "%c" with 0 writes a zero byte: the text ends there, as it does for a short result.
    out.commit(bstrlen(text, n));
    return out.finish();
}

// A text template cannot be checked by the compiler; callers pass message constants.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
BString UString::FormatV(BString const& fmt, va_list args) { return FormatV(fmt.c_str(), args); }
#pragma GCC diagnostic pop

// The templates are message constants, possibly translated, so the compiler cannot check
// them against the arguments here; translations are accepted only when their conversions
// match the English text's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

BString UString::FormatS1(BString const& fmt, BString const& s1) {
    return fill(fmt.c_str(), s1.c_str());
}

BString UString::FormatS1(BString const& fmt, int i1) { return fill(fmt.c_str(), i1); }

BString UString::FormatS2(BString const& fmt, BString const& s1, BString const& s2) {
    return fill(fmt.c_str(), s1.c_str(), s2.c_str());
}

BString UString::FormatS2(BString const& fmt, BString const& s1, int i1) {
    return fill(fmt.c_str(), s1.c_str(), i1);
}

BString UString::FormatS3(BString const& fmt, BString const& s1, BString const& s2,
                          BString const& s3) {
    return fill(fmt.c_str(), s1.c_str(), s2.c_str(), s3.c_str());
}

BString UString::FormatS3(BString const& fmt, BString const& s1, int i1, int i2) {
    return fill(fmt.c_str(), s1.c_str(), i1, i2);
}

BString UString::FormatS4(BString const& fmt, BString const& s1, BString const& s2,
                          BString const& s3, BString const& s4) {
    return fill(fmt.c_str(), s1.c_str(), s2.c_str(), s3.c_str(), s4.c_str());
}

BString UString::FormatS5(BString const& fmt, BString const& s1, BString const& s2,
                          BString const& s3, BString const& s4, BString const& s5) {
    return fill(fmt.c_str(), s1.c_str(), s2.c_str(), s3.c_str(), s4.c_str(), s5.c_str());
}

BString UString::FormatS6(BString const& fmt, BString const& s1, BString const& s2,
                          BString const& s3, BString const& s4, BString const& s5,
                          BString const& s6) {
    return fill(fmt.c_str(), s1.c_str(), s2.c_str(), s3.c_str(), s4.c_str(), s5.c_str(),
                s6.c_str());
}

#pragma GCC diagnostic pop

}  // namespace Tr
