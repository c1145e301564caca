// Picture memory in sealed memory files: what another process holding a descriptor can do.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "PixelBuffer.h"
#include "SealedMemory.h"

namespace {

TEST(SealedPictureMemoryTest, CreatedPicturesHaveSealedMemoryOfTheirRows) {
  for (const uint32_t format : {kPixelFormat_422YpCbCr8, kPixelFormat_422YpCbCr10, kPixelFormat_32BGRA}) {
    auto picture = PixelBuffer::create(1920, 1080, format);
    ASSERT_TRUE(picture);
    ASSERT_GE(picture->memoryFd(), 0);
    struct stat status {};
    ASSERT_EQ(fstat(picture->memoryFd(), &status), 0);
    EXPECT_EQ(size_t(status.st_size), picture->dataSize());
    EXPECT_EQ(fcntl(picture->memoryFd(), F_GET_SEALS), SealedMemory::seals());
    EXPECT_NE(fcntl(picture->memoryFd(), F_GETFD) & FD_CLOEXEC, 0);
    // Our own mapping stays writable, and the file shows what we wrote.
    picture->row(1079)[7] = 0x5A;
    uint8_t byte = 0;
    ASSERT_EQ(pread(picture->memoryFd(), &byte, 1, off_t(picture->bytesPerRow() * 1079 + 7)), 1);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(picture->row(0)[0], 0);  // new memory reads as zeros
  }
}

TEST(SealedPictureMemoryTest, ReadOnlyDescriptorCannotWriteGrowOrShrink) {
  auto picture = PixelBuffer::create(64, 4, kPixelFormat_32BGRA);
  ASSERT_TRUE(picture);
  const int readOnly = SealedMemory::openReadOnly(picture->memoryFd());
  ASSERT_GE(readOnly, 0);
  const size_t size = picture->dataSize();
  const char byte = 1;
  EXPECT_LT(pwrite(readOnly, &byte, 1, 0), 0);
  EXPECT_EQ(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, readOnly, 0), MAP_FAILED);
  EXPECT_NE(ftruncate(readOnly, 0), 0);
  EXPECT_EQ(fcntl(readOnly, F_ADD_SEALS, F_SEAL_WRITE), -1);  // the seals are final
  // Even the writer's own descriptor takes no new write access.
  EXPECT_LT(pwrite(picture->memoryFd(), &byte, 1, 0), 0);
  EXPECT_EQ(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, picture->memoryFd(), 0), MAP_FAILED);
  EXPECT_NE(ftruncate(picture->memoryFd(), off_t(size) * 2), 0);
  close(readOnly);
}

TEST(SealedPictureMemoryTest, PicturesOfOthersMemoryHaveNone) {
  uint8_t bytes[256] = {};
  auto picture = PixelBuffer::createWithBytes(16, 4, kPixelFormat_32BGRA, bytes, 64, nullptr);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->memoryFd(), -1);
}

TEST(SealedPictureMemoryTest, BufferIdsAreUniqueAndNotReused) {
  std::set<uint64_t> ids;
  auto pool = PixelBufferPool::create(32, 8, kPixelFormat_422YpCbCr8);
  for (int i = 0; i < 50; ++i) {
    auto picture = PixelBuffer::create(32, 8, kPixelFormat_422YpCbCr8);  // freed at once
    ASSERT_TRUE(ids.insert(picture->bufferId()).second);
  }
  // A pool's buffer keeps its id each time it is handed out: it is the same memory.
  uint64_t handedOut = 0;
  {
    auto picture = pool->createPixelBuffer();
    handedOut = picture->bufferId();
    EXPECT_TRUE(ids.insert(handedOut).second);
  }
  EXPECT_EQ(pool->createPixelBuffer()->bufferId(), handedOut);
}

}  // namespace
