#pragma once

#include <cstdint>

#include "foundation/text/bstring.h"
#include "midi/emidierror.h"

namespace Tr {

/** A failure of the virtual port library: the status code's text, after the context and a
    line break ("\r\n") when there is a context; keeps the code. */
class EZMIDIError : public EMidiError {
public:
    EZMIDIError(uint32_t code, const BString& context);
    uint32_t code() const { return code_; }

private:
    uint32_t code_ = 0;
};

/** Throws EZMIDIError(code, context) unless the code is 0. */
void ZMIDICheck(int32_t code, const BString& context);

} // namespace Tr
