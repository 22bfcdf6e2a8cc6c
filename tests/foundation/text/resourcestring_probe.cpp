// Started by the message-text test in a folder of its choice: prints the localised form
// of each argument, NUL-terminated, to stdout.

#include "foundation/text/ustring.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const Tr::BString text = Tr::UString::ResourceString(argv[i]);
        std::fwrite(text.c_str(), 1, std::strlen(text.c_str()) + 1, stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
