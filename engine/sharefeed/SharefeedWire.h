#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

// The frame-sharing wire between a sharefeed server (the output) and its clients, on one
// SOCK_SEQPACKET connection per client: one datagram per message, all numbers little-endian, every
// message starting with the same header (its type, then its whole length in bytes, header
// included). File descriptors travel beside the bytes (SCM_RIGHTS), read-only:
//
//   hello  server -> client, once, first: the protocol version, the byte sizes of the two rings
//          and the server information as a JSON object of 13 keys (the path keys empty).
//          Descriptors: the audio ring, then the caption ring.
//   frame  server -> client, one per frame: the picture's buffer id ("number"), its layout, where
//          its audio and caption record sit in the rings, its timestamps and the CLOCK_MONOTONIC
//          time it was sent. Descriptor: the picture's memory, which holds the rows from offset 0
//          (bytesPerRow × height bytes); a buffer id names the same memory for as long as the
//          server runs, so a client may keep one mapping per id and close later copies.
//   done   client -> server: the client has finished with that frame; the server lets the
//          picture go. A client has at most kMaximumFramesInFlight frames not done; the server
//          skips the frames beyond.
//   gone   server -> client: the server stops; nothing follows.
namespace SharefeedWire {

inline constexpr uint32_t kProtocolVersion = 1;
inline constexpr size_t kMaximumFramesInFlight = 4;
// The rings: 1,440,000 sample frames of audio (30 s at 48 kHz) and 365,400 bytes of caption records.
inline constexpr uint64_t kAudioRingSampleFrames = 1440000;
inline constexpr uint64_t kCaptionRingBytes = 365400;
// ccOffset of a frame without caption record.
inline constexpr uint64_t kNoCaption = ~uint64_t(0);
// The largest message (a hello with its JSON); a longer datagram is malformed.
inline constexpr size_t kMaximumMessageBytes = 16384;

enum class MessageType : uint32_t { Hello = 1, Frame = 2, Done = 3, Gone = 4 };

inline constexpr size_t kHeaderBytes = 8;

struct Hello {
  uint32_t version = kProtocolVersion;
  uint64_t audioRingBytes = 0;
  uint64_t captionRingBytes = 0;
  QByteArray serverInfoJSON;
};

struct Frame {
  uint64_t number = 0;  // the picture's buffer id
  uint32_t fourCC = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t bytesPerRow = 0;
  uint64_t offset = 0;  // byte position of the frame's audio in the audio ring
  uint64_t samples = 0; // sample frames of audio
  uint64_t ccOffset = kNoCaption;
  int64_t vpts = 0;
  int64_t apts = 0;
  uint64_t sentNanoseconds = 0;
};

struct Done {
  uint64_t number = 0;
  int64_t vpts = 0;
};

QByteArray encode(const Hello& hello);
QByteArray encode(const Frame& frame);
QByteArray encode(const Done& done);
QByteArray encodeGone();

// The type of a well-formed message (its header's length equal to `size`, at least the header);
// none otherwise.
std::optional<MessageType> messageType(const uint8_t* data, size_t size);
// None unless the bytes are exactly one well-formed message of that type.
std::optional<Hello> decodeHello(const uint8_t* data, size_t size);
std::optional<Frame> decodeFrame(const uint8_t* data, size_t size);
std::optional<Done> decodeDone(const uint8_t* data, size_t size);

// A feed's name is one file name: 1 to 64 of A-Z a-z 0-9 . _ -, not starting with a dot.
bool isValidFeedName(const QString& name);
// The folder of the feeds' sockets, "$XDG_RUNTIME_DIR/caldrane-sharefeed"; empty without
// XDG_RUNTIME_DIR. Its safety is the server's to check.
QString socketFolderPath();
// "<folder>/NAME.sock"; empty for an invalid name or without a folder.
QString socketPath(const QString& name);

}  // namespace SharefeedWire
