#pragma once

// The operating-system version query the system was written against: a selector and a
// 32-bit answer. This stand-in answers the system-version selector with a fixed
// Mac OS X version, 10.6.8, in its packed form (0x1068: major version in bits 8-15 as two
// decimal digits, minor in bits 4-7, patch in bits 0-3). Tests set another version or
// make the query fail.
//
// Threads: any thread; the stand-in's state is atomic.

namespace Tr::Platform {

// The selector of the system version ("sysv").
constexpr unsigned kSystemVersionSelector = 0x73797376u;

// The packed version this stand-in reports unless a test sets another.
constexpr int kDefaultSystemVersion = 0x1068;

// Answers a version query: 0 and the answer stored in response on success; a non-zero
// error code and response unchanged for an unknown selector or while failing is set.
int queryVersion(unsigned selector, int& response);

// Test interface: the packed version to report, and whether the query fails.
void setSystemVersionForTest(int packedVersion);
void setVersionQueryFailsForTest(bool fails);

}  // namespace Tr::Platform
