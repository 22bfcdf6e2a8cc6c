#pragma once

// An output stream into a growing memory block. The first block is exactly the
// size asked for; later growth is by at least the growth step (8192 unless
// given), so that small writes do not reallocate each time.
//
// Owns its block until `stealData`. A stream belongs to one thread at a time.

#include "foundation/files/boutputstream.h"

namespace Tr {

class BMemOutputStream : public BOutputStream {
public:
  BMemOutputStream();
  explicit BMemOutputStream(int initialSize);
  BMemOutputStream(int initialSize, int growthStep);
  BMemOutputStream(int initialSize, int growthStep, const BString &lineEnd);
  ~BMemOutputStream() override;

  // Appends the bytes; 1 on success; 0 when room cannot be made or n is
  // negative or would take the length past 2^31 - 1 (nothing written then).
  int write(const unsigned char *data, int n) override;
  // Makes room for n bytes.
  void setCapacity(int n) override;

  // Makes room for s bytes in all (see the class comment); 1 on success; 0 when
  // the block cannot be allocated, the stream then unchanged.
  int assertDataSize(int s);

  // The written bytes as a text (up to a byte 0 among them); empty when nothing
  // was ever written.
  BString GetText() const;
  // Length 0; the block stays.
  void reset();
  // Hands the block to the caller, who frees it with free(); the stream is left
  // without a block, with length and capacity 0.
  unsigned char *stealData();

  const unsigned char *getData() const { return data_; }
  int getLength() const { return length_; }
  int getCapacity() const { return capacity_; }

private:
  unsigned char *data_ = nullptr;
  int length_ = 0;
  int capacity_ = 0;
  int growthStep_ = 8192;
};

} // namespace Tr
