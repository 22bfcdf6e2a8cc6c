#pragma once

// The file layer of the base library: reading a whole file into memory, small file and
// folder functions, and the rules for absolute and temporary file names.
//
// File names are UTF-8 texts handed to the system unchanged; "/" separates folders.
// Nothing here throws: every function reports through its result.
// Threads: any thread; no shared state.

#include "foundation/text/bstring.h"

namespace Tr {

// Whole-file read ---------------------------------------------------------------------------

// Reads the whole file into one new block (exactly size bytes, no terminator; free it with
// freeMemoryMappedFile) and sets size. On failure returns null, leaves size unchanged and,
// when error is not null, sets it to one of
//   "error opening file: : <name>"               (cannot be opened for reading, or a folder)
//   "file too large (2GB limit): <name>"         (size query failed or 2147483647 bytes or more)
//   "out of memory (trying to allocate N bytes)."
//   "error reading file into buffer : <name>"    (fewer bytes than the size could be read)
// An empty file succeeds with size 0 (and a block that must still be freed).
void* getMemoryMappedFile(const BString& fileName, int& size, BString* error);

// Frees a block of getMemoryMappedFile; null is ignored.
void freeMemoryMappedFile(void* block);

// File functions ----------------------------------------------------------------------------
// The lower-case forms take a NUL-terminated name (null counts as a missing file), the
// upper-case forms a BString; both give the same results.

// The size in bytes; -1 when the file cannot be opened.
int getFileSize(const char* fileName);
int getFileSize(const BString& fileName);

// Creates the file or empties it; 0 on success, non-zero when it cannot be opened.
int truncateFile(const char* fileName);
int TruncateFile(const BString& fileName);

// True only for the text "/".
bool isFileSystemRoot(const char* path);

// Removes the file; 1 on success.
int fileDelete(const char* fileName);
int FileDelete(const BString& fileName);

// Renames; 1 on success.
int fileRename(const char* oldName, const char* newName);
int FileRename(const BString& oldName, const BString& newName);

// 1 when the process may not write the path (also when it does not exist).
int fileIsReadOnly(const char* path);
int FileIsReadOnly(const BString& path);

// 1 when the path's status can be read.
int dirOrFileExists(const char* path);
int DirOrFileExists(const BString& path);

// 1 when the path exists and is not a folder.
int fileExists(const char* path);
int FileExists(const BString& path);

// 1 when the path exists and is a folder.
int dirExists(const char* path);
int DirExists(const BString& path);

// Creates the folder and its missing parents (mode 0777 narrowed by the umask). 1 when
// the path is "/" or an existing folder, or when it was created; 0 for an empty path, a
// relative single name or a folder directly below the root that does not exist, and
// when creating fails. A path ending in "/" whose folder did not exist gives 0 after its
// parents were made.
int forceDirectories(const char* path);
int ForceDirectories(const BString& path);

// File names --------------------------------------------------------------------------------

// After leading double quotes and bytes of code 32 or below: "/" followed by at least
// one more byte. An empty name and a lone "/" are not absolute.
int IsAbsoluteFilename(const BString& name);

// An absolute name unchanged; otherwise folder + name when the name starts with "/" or
// the folder ends with "/", else folder + "/" + name.
BString MakeAbsoluteFilename(const BString& name, const BString& folder);

// A name for a new temporary file: folder + "/" + base + n + extension for the first
// n = 1, 2, ... that does not exist as a file. An empty hint gives "/tmp/temp<n>.tmp";
// a hint naming an existing file uses its folder, name and extension; any other hint is
// the folder. Nothing is created, so the name can be taken by another process before it
// is used: never use it for files another user could predict.
BString GetTempFilename(const BString& hint);

}  // namespace Tr
