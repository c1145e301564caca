/*
 * Turns the four message kinds into bytes and back, and builds the socket path of a feed. An
 * encoder gives its final size to a Writer, which puts the header first and then the fields in
 * order; a decoder lets messageType check the header before a Reader takes the fields in that same
 * order. Both sides must therefore change together, along with the size constants. Nothing here
 * keeps state between calls.
 */
#include "SharefeedWire.h"

#include <QByteArray>

#include <cstring>

namespace SharefeedWire {
namespace {

// These must equal what the encoders write, since they go into the header and the decoders compare
// against them. A frame is 8 + 8 + 4 × 4 + 6 × 8 = 80 bytes, a done message 24, and a hello 32
// before its JSON.
constexpr size_t kHelloFixedBytes = kHeaderBytes + 4 + 4 + 8 + 8;
constexpr size_t kFrameBytes = kHeaderBytes + 8 + 4 + 4 + 4 + 4 + 8 + 8 + 8 + 8 + 8 + 8;
constexpr size_t kDoneBytes = kHeaderBytes + 8 + 8;
constexpr size_t kGoneBytes = kHeaderBytes;

class Writer {
 public:
  explicit Writer(MessageType type, size_t size) {
    bytes_.reserve(qsizetype(size));
    u32(uint32_t(type));
    u32(uint32_t(size));
  }
  void u32(uint32_t value) {
    // The lowest byte goes first whatever the machine's own order: 80 becomes 50 00 00 00 in
    // hexadecimal.
    for (int i = 0; i < 4; ++i) bytes_.append(char((value >> (8 * i)) & 0xFF));
  }
  void u64(uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes_.append(char((value >> (8 * i)) & 0xFF));
  }
  void raw(const QByteArray& data) { bytes_.append(data); }
  QByteArray take() { return std::move(bytes_); }

 private:
  QByteArray bytes_;
};

// Reads without knowing where the data ends, so a caller checks the size first. The bytes are not
// copied and must outlive the reader.
class Reader {
 public:
  explicit Reader(const uint8_t* data) : data_(data) {}
  uint32_t u32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(data_[position_ + size_t(i)]) << (8 * i);
    position_ += 4;
    return value;
  }
  uint64_t u64() {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= uint64_t(data_[position_ + size_t(i)]) << (8 * i);
    position_ += 8;
    return value;
  }
  size_t position() const { return position_; }

 private:
  const uint8_t* data_;
  size_t position_ = 0;
};

bool validFolderCharacter(QChar c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' ||
         c == u'_' || c == u'-';
}

}  // namespace

QByteArray encode(const Hello& hello) {
  Writer out(MessageType::Hello, kHelloFixedBytes + size_t(hello.serverInfoJSON.size()));
  out.u32(hello.version);
  out.u32(uint32_t(hello.serverInfoJSON.size()));
  out.u64(hello.audioRingBytes);
  out.u64(hello.captionRingBytes);
  out.raw(hello.serverInfoJSON);
  return out.take();
}

QByteArray encode(const Frame& frame) {
  Writer out(MessageType::Frame, kFrameBytes);
  out.u64(frame.number);
  out.u32(frame.fourCC);
  out.u32(uint32_t(frame.width));
  out.u32(uint32_t(frame.height));
  out.u32(frame.bytesPerRow);
  out.u64(frame.offset);
  out.u64(frame.samples);
  out.u64(frame.ccOffset);
  out.u64(uint64_t(frame.vpts));
  out.u64(uint64_t(frame.apts));
  out.u64(frame.sentNanoseconds);
  return out.take();
}

QByteArray encode(const Done& done) {
  Writer out(MessageType::Done, kDoneBytes);
  out.u64(done.number);
  out.u64(uint64_t(done.vpts));
  return out.take();
}

QByteArray encodeGone() { return Writer(MessageType::Gone, kGoneBytes).take(); }

std::optional<MessageType> messageType(const uint8_t* data, size_t size) {
  if (!data || size < kHeaderBytes || size > kMaximumMessageBytes) return std::nullopt;
  Reader in(data);
  const uint32_t type = in.u32();
  const uint32_t length = in.u32();
  // A datagram cut short or carrying extra bytes ends here, because its stated length differs from
  // what arrived.
  if (length != size) return std::nullopt;
  switch (type) {
    case uint32_t(MessageType::Hello):
    case uint32_t(MessageType::Frame):
    case uint32_t(MessageType::Done):
    case uint32_t(MessageType::Gone):
      return MessageType(type);
    default:
      return std::nullopt;
  }
}

std::optional<Hello> decodeHello(const uint8_t* data, size_t size) {
  // An empty optional is unequal to any type, so a malformed header and a wrong type are refused
  // alike.
  if (messageType(data, size) != MessageType::Hello || size < kHelloFixedBytes) return std::nullopt;
  Reader in(data + kHeaderBytes);
  Hello hello;
  hello.version = in.u32();
  const uint32_t infoLength = in.u32();
  hello.audioRingBytes = in.u64();
  hello.captionRingBytes = in.u64();
  // The JSON must fill the rest exactly: a size of 132 needs an infoLength of 100. This comes
  // before the copy, which takes infoLength as its count.
  if (kHelloFixedBytes + infoLength != size) return std::nullopt;
  hello.serverInfoJSON = QByteArray(reinterpret_cast<const char*>(data + kHelloFixedBytes), qsizetype(infoLength));
  return hello;
}

std::optional<Frame> decodeFrame(const uint8_t* data, size_t size) {
  if (messageType(data, size) != MessageType::Frame || size != kFrameBytes) return std::nullopt;
  Reader in(data + kHeaderBytes);
  Frame frame;
  frame.number = in.u64();
  frame.fourCC = in.u32();
  frame.width = int32_t(in.u32());
  frame.height = int32_t(in.u32());
  frame.bytesPerRow = in.u32();
  frame.offset = in.u64();
  frame.samples = in.u64();
  frame.ccOffset = in.u64();
  frame.vpts = int64_t(in.u64());
  frame.apts = int64_t(in.u64());
  frame.sentNanoseconds = in.u64();
  return frame;
}

std::optional<Done> decodeDone(const uint8_t* data, size_t size) {
  if (messageType(data, size) != MessageType::Done || size != kDoneBytes) return std::nullopt;
  Reader in(data + kHeaderBytes);
  Done done;
  done.number = in.u64();
  done.vpts = int64_t(in.u64());
  return done;
}

// Without a slash or a leading dot the name can't be a path, nor "." or "..", so socketPath stays
// inside the folder.
bool isValidFeedName(const QString& name) {
  if (name.isEmpty() || name.size() > 64 || name.startsWith(u'.')) return false;
  for (const QChar c : name) {
    if (!validFolderCharacter(c)) return false;
  }
  return true;
}

QString socketFolderPath() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  // A relative value counts as unset, because it would depend on the working directory.
  if (runtime.isEmpty() || !runtime.startsWith('/')) return QString();
  return QString::fromLocal8Bit(runtime) + QStringLiteral("/caldrane-sharefeed");
}

QString socketPath(const QString& name) {
  const QString folder = socketFolderPath();
  if (folder.isEmpty() || !isValidFeedName(name)) return QString();
  return folder + u'/' + name + QStringLiteral(".sock");
}

}  // namespace SharefeedWire
