#pragma once

#include "foundation/text/exception.h"

namespace Tr {

/** Thrown by a device object when its port cannot be opened or started; carries the finished
    message. The MIDI manager catches it. */
class EMidiError : public Exception {
public:
    using Exception::Exception;
};

} // namespace Tr
