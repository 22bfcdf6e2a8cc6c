#pragma once

#include <exception>

#include "foundation/text/bstring.h"

namespace Tr {

// The one exception type of the system: it carries a finished, readable message. Thrown by
// value, caught by reference, as Tr::Exception& or as std::exception& (what() is the same).
// Copies share the message's buffer, so copying never allocates.
class Exception : public std::exception {
public:
    // Message "UNKNOWN".
    Exception();
    // A copy of the whole zero-terminated text; a null pointer gives the empty message.
    Exception(char const* message);
    // The given string (its buffer is shared).
    Exception(BString const& message);
    ~Exception() override;

    // The message's UTF-8 bytes; valid as long as this exception lives.
    char const* what() const noexcept override;

private:
    BString message_;
};

}  // namespace Tr
