#include "foundation/text/exception.h"

namespace Tr {

Exception::Exception() : message_("UNKNOWN") {}

Exception::Exception(char const* message) : message_(message) {}

Exception::Exception(BString const& message) : message_(message) {}

Exception::~Exception() = default;

char const* Exception::what() const noexcept {
    return message_.c_str();
}

}  // namespace Tr
