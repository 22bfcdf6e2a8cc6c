#include "midi/virtual/zmidinames.h"

#include <mutex>

#include "foundation/text/ustring.h"
#include "midi/virtual/zmidilib.h"

namespace Tr {

namespace {

struct NamingTexts {
    std::mutex lock;
    BString inputPrefix;
    BString outputPrefix;
    BString inputSuffix;
    BString outputSuffix;
};

NamingTexts& texts()
{
    // Made on first use, never freed: static initialisers and late destructors may ask.
    static NamingTexts* t = [] {
        auto* made = new NamingTexts;
        made->inputPrefix = UString::ResourceString("From ");
        made->outputPrefix = UString::ResourceString("To ");
        made->inputSuffix = UString::ResourceString("Virtual In");
        made->outputSuffix = UString::ResourceString("Virtual Out");
        return made;
    }();
    return *t;
}

BString get(BString NamingTexts::*member)
{
    NamingTexts& t = texts();
    std::lock_guard<std::mutex> guard(t.lock);
    // A copy with a buffer of its own, so no two threads ever share a text's buffer.
    return BString(t.*member, BString::kAll, 0);
}

void set(BString NamingTexts::*member, const BString& text)
{
    NamingTexts& t = texts();
    std::lock_guard<std::mutex> guard(t.lock);
    t.*member = BString(text, BString::kAll, 0);
}

bool isForbiddenInPortID(unsigned int c)
{
    switch (c) {
    case '\'':
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '<':
    case '>':
    case '"':
        return true;
    default:
        return c <= 32;
    }
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The texts of the MIDI services status codes.
const char* servicesErrorText(int32_t code)
{
    switch (code) {
    case -10830: return "An invalid MIDIClientRef was passed.";
    case -10831: return "An invalid MIDIPortRef was passed.";
    case -10832: return "A source endpoint was passed to a function expecting a destination, or vice versa.";
    case -10833: return "Attempt to close a non-existant connection.";
    case -10834: return "An invalid MIDIEndpointRef was passed.";
    case -10835: return "Attempt to query a property not set on the object.";
    case -10836: return "Attempt to set a property with a value not of the correct type.";
    case -10837: return "Internal error; there is no current MIDI setup object.";
    case -10838: return "Communication with MIDIServer failed.";
    case -10839: return "Unable to start MIDIServer.";
    case -10840: return "Unable to read the saved state.";
    case -10841: return "A driver is calling a non-I/O function in the server from a thread other than the server's main thread.";
    case -10842: return "The requested object does not exist.";
    case -10843: return "Attempt to set a non-unique kMIDIPropertyUniqueID on an object.";
    default: return nullptr;
    }
}

} // namespace

BString GetZMIDI_InputPortNamePrefix() { return get(&NamingTexts::inputPrefix); }
void SetZMIDI_InputPortNamePrefix(const BString& text) { set(&NamingTexts::inputPrefix, text); }
BString GetZMIDI_OutputPortNamePrefix() { return get(&NamingTexts::outputPrefix); }
void SetZMIDI_OutputPortNamePrefix(const BString& text) { set(&NamingTexts::outputPrefix, text); }
BString GetZMIDI_VirtualInputPortNameSuffix() { return get(&NamingTexts::inputSuffix); }
void SetZMIDI_VirtualInputPortNameSuffix(const BString& text) { set(&NamingTexts::inputSuffix, text); }
BString GetZMIDI_VirtualOutputPortNameSuffix() { return get(&NamingTexts::outputSuffix); }
void SetZMIDI_VirtualOutputPortNameSuffix(const BString& text) { set(&NamingTexts::outputSuffix, text); }

void MakeValidPortID(BString& text)
{
    // Bytes of multi-byte UTF-8 sequences are all 0x80 or above: never removed.
    BString kept;
    const int n = text.length();
    for (int i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!isForbiddenInPortID(c))
            kept += static_cast<char>(c);
    }
    text = kept;
}

void MakeValidPortID(std::wstring& text)
{
    std::wstring kept;
    for (wchar_t c : text)
        if (!isForbiddenInPortID(static_cast<unsigned int>(c)))
            kept += c;
    text = kept;
}

BString RemoveVirtualPrefix(const BString& text, const BString& prefix)
{
    if (!prefix.isEmpty() && text.startsWith(prefix, 0))
        return text.substr(prefix.length());
    return text;
}

BString RemoveVirtualInputPrefix(const BString& text)
{
    const BString prefix = GetZMIDI_InputPortNamePrefix();
    BString result = RemoveVirtualPrefix(text, prefix);
    if (result == text && prefix != "From ")
        result = RemoveVirtualPrefix(text, "From ");
    return result;
}

BString RemoveVirtualOutputPrefix(const BString& text)
{
    const BString prefix = GetZMIDI_OutputPortNamePrefix();
    BString result = RemoveVirtualPrefix(text, prefix);
    if (result == text && prefix != "To ")
        result = RemoveVirtualPrefix(text, "To ");
    return result;
}

bool portNameStartsWith(const BString& portName, const BString& start)
{
    if (start.isEmpty())
        return true;
    const BString name = RemoveVirtualInputPrefix(RemoveVirtualOutputPrefix(portName));
    if (isDigit(start[start.length() - 1]))
        return name == start;
    return name.startsWith(start, 1);
}

bool isSameBasePortID(const BString& base, const BString& portID)
{
    if (base.isEmpty())
        return true;
    if (!portID.startsWith(base, 0))
        return false;
    const int n = portID.length();
    for (int i = base.length(); i < n; ++i)
        if (!isDigit(portID[i]))
            return false;
    return true;
}

BString ZMIDI_GetErrorString(int32_t code)
{
    if (code >= 0) {
        if (const char* text = zmidilib::errorDescription(code))
            return text;
    } else if (const char* text = servicesErrorText(code)) {
        return text;
    }
    return BString::format("ZMIDI error code %d", static_cast<int>(code));
}

} // namespace Tr
