#include "midi/virtual/ezmidierror.h"

#include "midi/virtual/zmidinames.h"

namespace Tr {

namespace {

BString errorText(uint32_t code, const BString& context)
{
    const BString status = ZMIDI_GetErrorString(static_cast<int32_t>(code));
    return context.isEmpty() ? status : context + "\r\n" + status;
}

} // namespace

EZMIDIError::EZMIDIError(uint32_t code, const BString& context)
    : EMidiError(errorText(code, context)), code_(code)
{
}

void ZMIDICheck(int32_t code, const BString& context)
{
    if (code != 0)
        throw EZMIDIError(static_cast<uint32_t>(code), context);
}

} // namespace Tr
