#include "foundation/files/bfileoutputstream.h"
#include "foundation/files/bmeminputstream.h"
#include "foundation/files/bmemoutputstream.h"
#include "foundation/containers/tstringlist.h"

#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace Tr {
namespace {

using TestSupport::TempFolder;

std::string bytesOf(const BMemOutputStream &stream) {
  return std::string(reinterpret_cast<const char *>(stream.getData()),
                     static_cast<size_t>(stream.getLength()));
}

TEST(BMemOutputStream, GrowsByTheStepAfterAnExactFirstBlock) {
  BMemOutputStream stream;
  const std::vector<unsigned char> piece(100, 'p');
  std::vector<int> capacities;
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(stream.write(piece.data(), 100), 1);
    if (capacities.empty() || capacities.back() != stream.getCapacity())
      capacities.push_back(stream.getCapacity());
  }
  EXPECT_EQ(capacities, (std::vector<int>{100, 8292, 16484}));
  EXPECT_EQ(stream.getLength(), 10000);

  BMemOutputStream sized(50, 10);
  EXPECT_EQ(sized.getCapacity(), 50);
  sized.setCapacity(55);
  EXPECT_EQ(sized.getCapacity(), 60);
  sized.setCapacity(500);
  EXPECT_EQ(sized.getCapacity(), 500);
}

TEST(BMemOutputStream, RefusesLengthsThatWouldWritePastTheBlock) {
  BMemOutputStream stream(8);
  const unsigned char data[4] = {'a', 'b', 'c', 'd'};
  ASSERT_EQ(stream.write(data, 4), 1);
  const struct {
    int n;
    int result;
  } rows[] = {{-1, 0}, {INT_MIN, 0}, {INT_MAX, 0}, {INT_MAX - 3, 0}, {0, 1}};
  for (const auto &row : rows) {
    EXPECT_EQ(stream.write(data, row.n), row.result) << row.n;
    EXPECT_EQ(bytesOf(stream), "abcd") << row.n;
    EXPECT_EQ(stream.getCapacity(), 8) << row.n;
  }
}

TEST(BMemOutputStream, TextResetAndSteal) {
  BMemOutputStream stream;
  EXPECT_TRUE(stream.GetText().isEmpty());
  EXPECT_EQ(stream.writeString(BString("line")), 1);
  stream.writeLine();
  EXPECT_EQ(stream.writeLine('c'), 1);
  EXPECT_EQ(stream.writeLine(BString("t")), 1);
  EXPECT_STREQ(stream.GetText().c_str(), "line\r\nc\r\nt\r\n");

  const int capacity = stream.getCapacity();
  stream.reset();
  EXPECT_EQ(stream.getLength(), 0);
  EXPECT_EQ(stream.getCapacity(), capacity);

  stream.writeString("xy", 2);
  unsigned char *stolen = stream.stealData();
  ASSERT_NE(stolen, nullptr);
  EXPECT_EQ(std::memcmp(stolen, "xy", 2), 0);
  std::free(stolen);
  EXPECT_EQ(stream.getLength(), 0);
  EXPECT_EQ(stream.getCapacity(), 0);
  EXPECT_EQ(stream.getData(), nullptr);
  EXPECT_EQ(stream.writeByte('z'), 1);
  EXPECT_STREQ(stream.GetText().c_str(), "z");
}

TEST(BOutputStream, WritesIntegersInEachByteOrder) {
  BMemOutputStream stream(0, 8192, BString("\n"));
  stream.writeByte(0xAB);
  stream.writeInt16LE(0x1234);
  stream.writeInt16BE(0x1234);
  stream.writeInt32LE(0x01020304u);
  stream.writeInt32BE(0x01020304u);
  stream.writeInt16(0x1234);
  stream.writeInt32(0x01020304u);
  unsigned short native16 = 0x1234;
  unsigned int native32 = 0x01020304u;
  std::string expected = "\xAB\x34\x12\x12\x34\x04\x03\x02\x01\x01\x02\x03\x04";
  expected.append(reinterpret_cast<const char *>(&native16), 2);
  expected.append(reinterpret_cast<const char *>(&native32), 4);
  EXPECT_EQ(bytesOf(stream), expected);
}

TEST(BOutputStream, WriteStringsAnnouncesTheSizeOnce) {
  TStringList lines;
  lines.Add(BString("alpha"));
  lines.Add(BString(""));
  lines.Add(BString("omega"));
  BMemOutputStream stream;
  EXPECT_EQ(stream.writeStrings(lines), 1);
  EXPECT_STREQ(stream.GetText().c_str(), "alpha\r\n\r\nomega\r\n");
  EXPECT_EQ(stream.getCapacity(), 16);
  TStringList none;
  EXPECT_EQ(stream.writeStrings(none), 1);
}

TEST(BMemInputStream, ReadsIntegersAndZeroFillsPastTheEnd) {
  const unsigned char bytes[] = {0x12, 0x34, 0x12, 0x34, 0xFF, 0xFE,
                                 0x80, 0x00, 0x00, 0x01, 0x7F};
  BMemInputStream in(bytes, sizeof bytes, 1, 0);
  EXPECT_EQ(in.readInt16BE(), 0x1234);
  EXPECT_EQ(in.readInt16LE(), 0x3412);
  EXPECT_EQ(in.readInt16LE(), 0xFEFF);
  EXPECT_EQ(in.readInt32BE(), static_cast<int>(0x80000001u));
  EXPECT_EQ(in.available(), 1);
  EXPECT_EQ(in.readInt16LE(), 0x7F); // the one byte left, 0 above it
  EXPECT_EQ(in.available(), 0);
  EXPECT_EQ(in.readByte(), 0);
  EXPECT_EQ(in.readInt32LE(), 0);

  in.seek(4, SeekFromStart);
  EXPECT_EQ(in.readByte(), 0xFF);
  EXPECT_EQ(in.readInt16(), 0x80FE);
  in.seek(0, SeekFromStart);
  unsigned char buffer[4] = {9, 9, 9, 9};
  EXPECT_EQ(in.read(buffer, -5), 0);
  EXPECT_EQ(in.read(buffer, 0), 0);
  EXPECT_EQ(in.getPosition(), 0);
}

TEST(BMemInputStream, SeekCountsFromItsOriginAndClamps) {
  const unsigned char bytes[10] = {};
  BMemInputStream in(bytes, 10, 0, 0);
  const struct {
    int offset;
    SeekOrigin origin;
    int position;
  } rows[] = {
      {3, SeekFromStart, 3},      {-1, SeekFromStart, 0},
      {11, SeekFromStart, 10},    {4, SeekFromEnd, 6},
      {11, SeekFromEnd, 0},       {-3, SeekFromEnd, 10},
      {2, SeekFromCurrent, 10},   {-4, SeekFromCurrent, 6},
      {-100, SeekFromCurrent, 0}, {INT_MAX, SeekFromCurrent, 10},
      {INT_MIN, SeekFromEnd, 10}, {5, static_cast<SeekOrigin>(3), 10},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(in.seek(row.offset, row.origin), row.position)
        << row.offset << " from " << row.origin;
    EXPECT_EQ(in.getPosition(), row.position);
    EXPECT_EQ(in.available(), 10 - row.position);
  }
}

TEST(BMemInputStream, OwnsOnlyWhatItCopiedOrWasGiven) {
  unsigned char *given = static_cast<unsigned char *>(std::malloc(3));
  std::memcpy(given, "abc", 3);
  {
    BMemInputStream owning(given, 3, BString("given"), 0, 1);
    EXPECT_STREQ(owning.getName().c_str(), "given");
    EXPECT_EQ(owning.readByte(), 'a');
    const unsigned char other[2] = {'x', 'y'};
    owning.setData(other, 2, 1, 0); // frees the given block, copies the new one
    EXPECT_EQ(owning.readByte(), 'x');
    EXPECT_EQ(owning.available(), 1);
  }
  BMemInputStream empty;
  EXPECT_EQ(empty.available(), 0);
  EXPECT_EQ(empty.readInt32BE(), 0);
  BMemInputStream nothing(nullptr, 5, 1, 1);
  EXPECT_EQ(nothing.getSize(), 0);
  const unsigned char one = 1;
  BMemInputStream negative(&one, -1, 0, 1);
  EXPECT_EQ(negative.getSize(), 0);
}

TEST(BFileOutputStream, WritesTheFileWhenClosed) {
  TempFolder folder;
  folder.write("out.txt", "old content");
  {
    BFileOutputStream out(BString(folder.file("out.txt").c_str()),
                          BString("\n"));
    ASSERT_TRUE(out.isFileOpen());
    EXPECT_EQ(out.writeLine(BString("first")), 1);
    EXPECT_EQ(out.write(nullptr, 0), 1);
    EXPECT_EQ(out.writeInt16BE(0x4142), 1);
    EXPECT_EQ(folder.readFile("out.txt"), "old content");
    EXPECT_EQ(out.closeFile(), 1);
    EXPECT_FALSE(out.isFileOpen());
    EXPECT_EQ(out.write(reinterpret_cast<const unsigned char *>("x"), 1), 0);
    EXPECT_EQ(folder.readFile("out.txt"), "first\nAB");
    out.openFile();
    ASSERT_TRUE(out.isFileOpen());
    out.writeString(BString("second"));
  }
  EXPECT_EQ(folder.readFile("out.txt"), "second");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.txt"});

  BFileOutputStream nowhere(BString(folder.file("missing/out.txt").c_str()));
  EXPECT_FALSE(nowhere.isFileOpen());
  EXPECT_EQ(nowhere.writeByte('x'), 0);
  EXPECT_EQ(nowhere.closeFile(), 0);
}

int writePastFileSizeLimit(void *context) {
  const char *name = static_cast<const char *>(context);
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{1000, 1000};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
    return 10;
  BFileOutputStream out{BString(name)};
  const std::string chunk(300, 'c');
  int failedAt = 0;
  // More than the stream buffers, so that a write itself meets the limit.
  for (int i = 1; i <= 400 && failedAt == 0; ++i) {
    if (out.writeString(chunk.c_str(), 300) == 0)
      failedAt = i;
  }
  const int closed = out.closeFile();
  return failedAt > 3 && closed == 0 ? 0 : 20;
}

TEST(BFileOutputStream, FailedWriteLeavesTheOldFile) {
  TempFolder folder;
  folder.write("keep.txt", "precious");
  std::string name = folder.file("keep.txt");
  EXPECT_EQ(TestSupport::runInChild(writePastFileSizeLimit, name.data()), 0);
  EXPECT_EQ(folder.readFile("keep.txt"), "precious");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"keep.txt"});
}

} // namespace
} // namespace Tr
