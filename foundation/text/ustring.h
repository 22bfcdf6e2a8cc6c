#pragma once

#include <cstdarg>

#include "foundation/text/bstring.h"

namespace Tr {

// Static text functions: the shared empty string, decimal texts and printf-style filling of
// message templates. No instances.
//
// Every function may be called from any thread. The templates of FormatV and FormatS1 to
// FormatS6 are printf formats; they are message constants (translated ones are accepted only
// when their conversions match the English text), never outside input. Text arguments are
// passed as their UTF-8 bytes for "%s", integers for "%d". Results are the whole text,
// however long, formatted independently of the C locale; a format error gives the empty text.
class UString {
public:
    UString() = delete;

    // The shared empty string, made on first use and kept until exit.
    static BString const& Empty();
    // One byte; the empty string for a zero byte.
    static BString charToString(char c);
    // Decimal text, as BString::fromInt.
    static BString FromInt(int value);
    static BString FromInt(long value);
    static BString FromInt(long long value);

    // The localised form of an English message text: its value in section "strings" of
    // "Language.ini" (read once, from the folder the process was started in), or the
    // English text itself when there is none, or when the translation's printf conversions
    // differ from the English text's. Safe from static initialisers and from any thread.
    static BString ResourceString(char const* english);

    // args is copied, so the caller's list stays unused.
    static BString FormatV(char const* fmt, va_list args) __attribute__((format(printf, 1, 0)));
    static BString FormatV(BString const& fmt, va_list args);

    static BString FormatS1(BString const& fmt, BString const& s1);
    static BString FormatS1(BString const& fmt, int i1);
    static BString FormatS2(BString const& fmt, BString const& s1, BString const& s2);
    static BString FormatS2(BString const& fmt, BString const& s1, int i1);
    static BString FormatS3(BString const& fmt, BString const& s1, BString const& s2,
                            BString const& s3);
    static BString FormatS3(BString const& fmt, BString const& s1, int i1, int i2);
    static BString FormatS4(BString const& fmt, BString const& s1, BString const& s2,
                            BString const& s3, BString const& s4);
    static BString FormatS5(BString const& fmt, BString const& s1, BString const& s2,
                            BString const& s3, BString const& s4, BString const& s5);
    static BString FormatS6(BString const& fmt, BString const& s1, BString const& s2,
                            BString const& s3, BString const& s4, BString const& s5,
                            BString const& s6);
};

}  // namespace Tr
