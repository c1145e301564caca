/*
 * Reads the audio stream of a local file with libavformat and hands it out as sample buffers,
 * counted in packets for compressed audio and in single frames for PCM. open() finds the stream
 * and copies the embedded pictures, load() fills in format and duration, and seekToTime() merely
 * stores a packet number. nextSampleBufferForTrackIndex() then makes the Demuxer land on that
 * number, reads there and advances it on success. The Demuxer remembers each packet it has met, so
 * later seeks can be checked against that index. Nothing can be read until load() has set
 * isValid_.
 */
#include "VNKAudioAssetReader.h"

#include "VNKFFmpegError.h"
#include "VNKLogController.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/crc.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

namespace {

// Upper limit for one PCM sample buffer; at 48000 Hz it is 40 ms. The last buffer of a file may be
// shorter.
constexpr int64_t kPCMFramesPerRead = 1920;
// Reported as the largest packet size when neither PCM nor a complete sample table gives the real
// one.
constexpr uint32_t kUnknownMaxPacketSize = 2500;
constexpr const char* kFrontCover = "Cover (front)";
constexpr uint32_t kUnknownAudioFormat = fourCC("unkn");

// A forward skip up to this far reads on; farther, a seek is tried first.
constexpr int64_t kSkipAheadPackets = 256;
// 1048576 bytes, used for PCM. With 4-byte frames that is a skip of 262144 frames.
constexpr int64_t kSkipAheadBytes = 1 << 20;
// How far before the wanted packet a time seek may land and still be recognised.
constexpr int64_t kTimeSeekSearchBack = 4096;
// Positioning did not land where asked: try the next way.
constexpr int kNotThere = FFERRTAG('P', 'O', 'S', '?');

// A checksum of the payload tells apart packets of equal size when a seek landing is checked.
uint32_t crcOf(const AVPacket* packet) {
  return av_crc(av_crc_get_table(AV_CRC_32_IEEE), 0, packet->data, size_t(packet->size));
}

// Interleaved linear PCM (and the companded 8-bit kinds read the same way).
struct SampleFormat {
  AVCodecID codec;
  uint32_t formatID;
  uint32_t flags;
};

constexpr uint32_t kSignedPacked = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
constexpr uint32_t kFloatPacked = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
constexpr uint32_t kBig = kAudioFormatFlagIsBigEndian;

constexpr SampleFormat kSampleFormats[] = {
    {AV_CODEC_ID_PCM_U8, kAudioFormatLinearPCM, kAudioFormatFlagIsPacked},
    {AV_CODEC_ID_PCM_S8, kAudioFormatLinearPCM, kSignedPacked},
    {AV_CODEC_ID_PCM_S16LE, kAudioFormatLinearPCM, kSignedPacked},
    {AV_CODEC_ID_PCM_S16BE, kAudioFormatLinearPCM, kSignedPacked | kBig},
    {AV_CODEC_ID_PCM_U16LE, kAudioFormatLinearPCM, kAudioFormatFlagIsPacked},
    {AV_CODEC_ID_PCM_U16BE, kAudioFormatLinearPCM, kAudioFormatFlagIsPacked | kBig},
    {AV_CODEC_ID_PCM_S24LE, kAudioFormatLinearPCM, kSignedPacked},
    {AV_CODEC_ID_PCM_S24BE, kAudioFormatLinearPCM, kSignedPacked | kBig},
    {AV_CODEC_ID_PCM_S32LE, kAudioFormatLinearPCM, kSignedPacked},
    {AV_CODEC_ID_PCM_S32BE, kAudioFormatLinearPCM, kSignedPacked | kBig},
    {AV_CODEC_ID_PCM_S64LE, kAudioFormatLinearPCM, kSignedPacked},
    {AV_CODEC_ID_PCM_S64BE, kAudioFormatLinearPCM, kSignedPacked | kBig},
    {AV_CODEC_ID_PCM_F32LE, kAudioFormatLinearPCM, kFloatPacked},
    {AV_CODEC_ID_PCM_F32BE, kAudioFormatLinearPCM, kFloatPacked | kBig},
    {AV_CODEC_ID_PCM_F64LE, kAudioFormatLinearPCM, kFloatPacked},
    {AV_CODEC_ID_PCM_F64BE, kAudioFormatLinearPCM, kFloatPacked | kBig},
    {AV_CODEC_ID_PCM_ALAW, fourCC("alaw"), 0},
    {AV_CODEC_ID_PCM_MULAW, fourCC("ulaw"), 0},
};

// Null means the codec is not in the table, and describe() then treats the stream as compressed.
// The pointer goes into a constant table, so it stays valid.
const SampleFormat* sampleFormatOf(AVCodecID codec) {
  for (const SampleFormat& format : kSampleFormats) {
    if (format.codec == codec) return &format;
  }
  return nullptr;
}

struct CodecFormat {
  AVCodecID codec;
  uint32_t formatID;
};

constexpr CodecFormat kCodecFormats[] = {
    {AV_CODEC_ID_MP3, fourCC(".mp3")},    {AV_CODEC_ID_MP2, fourCC(".mp2")},
    {AV_CODEC_ID_MP1, fourCC(".mp1")},    {AV_CODEC_ID_AAC, fourCC("aac ")},
    {AV_CODEC_ID_ALAC, fourCC("alac")},   {AV_CODEC_ID_AC3, fourCC("ac-3")},
    {AV_CODEC_ID_EAC3, fourCC("ec-3")},   {AV_CODEC_ID_FLAC, fourCC("flac")},
    {AV_CODEC_ID_OPUS, fourCC("opus")},   {AV_CODEC_ID_VORBIS, fourCC("vorb")},
    {AV_CODEC_ID_AMR_NB, fourCC("samr")}, {AV_CODEC_ID_AMR_WB, fourCC("sawb")},
    {AV_CODEC_ID_ILBC, fourCC("ilbc")},   {AV_CODEC_ID_ADPCM_IMA_QT, fourCC("ima4")},
    {AV_CODEC_ID_QDM2, fourCC("QDM2")},   {AV_CODEC_ID_QDMC, fourCC("QDMC")},
    {AV_CODEC_ID_MACE3, fourCC("MAC3")},  {AV_CODEC_ID_MACE6, fourCC("MAC6")},
};

// FFmpeg keeps the first character of a tag in the lowest byte, while the format IDs here have it
// in the highest. The tag 'abcd' arrives as 0x64636261 and leaves as 0x61626364.
uint32_t swapped(uint32_t tag) {
  return ((tag & 0xFF) << 24) | ((tag & 0xFF00) << 8) | ((tag >> 8) & 0xFF00) | (tag >> 24);
}

// Known codecs by name, then the QuickTime tag of the codec, then the stream's own tag (a WAVE
// format number as 'ms' and the number).
uint32_t compressedFormatID(const AVCodecParameters* parameters) {
  for (const CodecFormat& format : kCodecFormats) {
    if (format.codec == parameters->codec_id) return format.formatID;
  }
  const AVCodecTag* const tables[] = {avformat_get_mov_audio_tags(), nullptr};
  if (unsigned tag = av_codec_get_tag(tables, parameters->codec_id)) return swapped(tag);
  const uint32_t tag = parameters->codec_tag;
  // Values below 0x10000 are WAVE format numbers and not four characters: 0x0011 becomes
  // 0x6D730011.
  if (tag > 0 && tag < 0x10000) return (uint32_t('m') << 24) | (uint32_t('s') << 16) | tag;
  if (tag != 0) return swapped(tag);
  return kUnknownAudioFormat;
}

// Derives the stream description that the rest of the reader counts by. mFramesPerPacket is 1 for
// the sample formats in the table, the codec's fixed frame count for other codecs, or 0 when
// packets vary in length; seekToTime(), makeSample() and the Demuxer all branch on it.
AudioStreamBasicDescription describe(const AVCodecParameters* parameters) {
  AudioStreamBasicDescription asbd;
  asbd.mSampleRate = parameters->sample_rate;
  asbd.mChannelsPerFrame = uint32_t(parameters->ch_layout.nb_channels);
  if (const SampleFormat* format = sampleFormatOf(parameters->codec_id)) {
    const int bits = av_get_bits_per_sample(parameters->codec_id);
    asbd.mFormatID = format->formatID;
    asbd.mFormatFlags = format->flags;
    asbd.mBitsPerChannel = uint32_t(bits);
    // 16-bit stereo gives 2 * 2 = 4 bytes per frame, and 24-bit stereo gives 6. With one frame per
    // packet, a packet number is also a frame number.
    asbd.mBytesPerFrame = asbd.mChannelsPerFrame * uint32_t(bits / 8);
    asbd.mFramesPerPacket = 1;
    asbd.mBytesPerPacket = asbd.mBytesPerFrame;
    return asbd;
  }
  asbd.mFormatID = compressedFormatID(parameters);
  // MPEG-4 audio carries its object type (profile + 1) as the flags.
  if (parameters->codec_id == AV_CODEC_ID_AAC && parameters->profile >= 0) {
    // FFmpeg numbers the low complexity profile 1, so it is stored as object type 2. An unknown
    // profile is negative and leaves the flags alone.
    asbd.mFormatFlags = uint32_t(parameters->profile + 1);
  }
  // 0 is a valid answer and means that each packet has to tell its own length.
  asbd.mFramesPerPacket = parameters->frame_size > 0 ? uint32_t(parameters->frame_size) : 0;
  return asbd;
}

void appendUInt32(QByteArray& bytes, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.append(char((value >> shift) & 0xFF));
}

// Layout record: tag, channel bitmap, number of channel descriptions (32-bit little-endian each).
// A known speaker mask is given as a bitmap (its low 18 bits are the WAVE speaker bits), otherwise
// the channels are discrete in order.
QByteArray channelLayoutBytes(const AVChannelLayout& layout) {
  constexpr uint32_t kUseChannelBitmap = 1u << 16;
  constexpr uint32_t kDiscreteInOrder = 147u << 16;
  QByteArray bytes;
  // A mask with a bit above the low 18 has no WAVE equivalent, so such a layout is written as
  // discrete channels.
  if (layout.order == AV_CHANNEL_ORDER_NATIVE && layout.u.mask != 0 && (layout.u.mask & ~uint64_t(0x3FFFF)) == 0) {
    appendUInt32(bytes, kUseChannelBitmap);
    appendUInt32(bytes, uint32_t(layout.u.mask));
  } else {
    appendUInt32(bytes, kDiscreteInOrder | uint32_t(layout.nb_channels));
    appendUInt32(bytes, 0);
  }
  appendUInt32(bytes, 0);
  return bytes;
}

// JPEG data begins with the start-of-image marker.
bool isJPEG(const QByteArray& data) { return data.size() > 2 && uint8_t(data[0]) == 0xFF && uint8_t(data[1]) == 0xD8; }

// JPEG data passes through untouched, which avoids a second lossy encoding, and so does data of
// two bytes or fewer. Other image data is decoded and saved as JPEG; nullopt means that Qt could
// not read or write it.
std::optional<QByteArray> jpegFrom(const QByteArray& data) {
  if (data.size() <= 2 || isJPEG(data)) return data;
  const QImage image = QImage::fromData(data);
  if (image.isNull()) return std::nullopt;
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPEG")) return std::nullopt;
  return jpeg;
}

}  // namespace

// The open file and an index of every audio packet seen, so that a packet (or, for PCM, a frame)
// can be found again exactly: a byte or time seek is trusted only when the packet it lands on is
// recognised in the index, else the file is demuxed again from its start.
struct VNKAudioAssetReader::Demuxer {
  // What is remembered of one packet. Its place in `index` is its ordinal, counted over the
  // non-empty packets of the chosen audio stream.
  struct Entry {
    int64_t pos = -1;  // byte position, -1 when unknown
    int64_t dts = AV_NOPTS_VALUE;
    int64_t firstFrame = 0;  // first sample frame of the packet
    int32_t size = 0;
    uint32_t crc = 0;
  };
  // An embedded picture, copied out of the container so that it survives closeInput(). The comment
  // tells a front cover from other pictures.
  struct Picture {
    QByteArray data;
    QString comment;
  };

  // frameReader is borrowed and read again for each packet, so what it points to must outlive the
  // Demuxer.
  Demuxer(QByteArray url, const FrameReader* frameReader) : url(std::move(url)), frameReader(frameReader) {}
  ~Demuxer() {
    // This comes first because it unreferences packets that the next lines free and set to null.
    closeInput();
    av_packet_free(&packet);
    av_packet_free(&pending);
    av_packet_free(&held);
  }
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;

  int openInput();
  // Forgets the file and what was read from it but keeps the index, the stream number and the
  // pictures, so that a reopened file can still be checked against the index. `stream` belongs to
  // `format` and must be cleared with it. Calling this with nothing open does no harm.
  void closeInput() {
    avformat_close_input(&format);
    stream = nullptr;
    position = -1;
    av_packet_unref(held);
    av_packet_unref(pending);
    pendingOffset = 0;
  }
  // Starts again at position 0 after a seek that could not be verified. The index describes one
  // particular stream, so if the fresh open settles on another one the file is closed and the call
  // fails, rather than mixing entries of two streams.
  int reopen() {
    const int previous = streamIndex;
    closeInput();
    const int result = openInput();
    if (result < 0) return result;
    if (streamIndex != previous) {
      closeInput();
      return AVERROR_INVALIDDATA;
    }
    return 0;
  }
  // Must run before packets are read, as framesIn() and the PCM methods count with these values.
  // bytesPerFrame is above 0 whenever `pcm` is true, which the divisions by it rely on.
  void configure(const AudioStreamBasicDescription& asbd) {
    pcm = asbd.mFramesPerPacket == 1 && asbd.mBytesPerFrame > 0;
    bytesPerFrame = int(asbd.mBytesPerFrame);
    framesPerPacket = asbd.mFramesPerPacket;
    sampleRate = int(asbd.mSampleRate);
  }
  // Some container formats declare that they cannot seek by byte; these go straight to the time
  // seek.
  bool canSeekBytes() const { return format && !(format->iformat->flags & AVFMT_NO_BYTE_SEEK); }

  int readAudioPacket(AVPacket* into);
  int64_t framesIn(const AVPacket* p) const;
  void note(const AVPacket* p, int64_t firstFrame);

  // Packets (not PCM).
  int landAt(int64_t ordinal);
  int readNext(AVPacket* into);
  int skipTo(int64_t ordinal);
  int byteSeekTo(int64_t entry);
  int timeSeekTo(int64_t entry);
  int64_t packetForFrame(int64_t frame);

  // PCM frames.
  int landAtFrame(int64_t frame);
  int readPCM(int64_t maxFrames, BlockBuffer& data, int64_t& frames);
  int nextPCMPacket();
  void notePending();
  int discardFrames(int64_t count);
  int64_t lastEntryAtOrBefore(int64_t frame) const;

  QByteArray url;
  const FrameReader* frameReader;
  AVFormatContext* format = nullptr;
  AVStream* stream = nullptr;
  int streamIndex = -1;
  // Decides the unit of `position`: frames when true, packets when false.
  bool pcm = false;
  int bytesPerFrame = 0;
  uint32_t framesPerPacket = 0;
  int sampleRate = 0;
  AVPacket* packet = av_packet_alloc();
  // PCM: the packet being handed out and how many of its bytes are gone.
  AVPacket* pending = av_packet_alloc();
  // Stays a multiple of bytesPerFrame, because whole frames are taken at a time.
  int pendingOffset = 0;
  // A packet read to recognise where a seek landed, given again as the next one.
  AVPacket* held = av_packet_alloc();
  std::vector<Entry> index;
  int64_t indexedFrames = 0;  // frames covered by the index
  // Packet ordinal (PCM: frame) that the demuxer gives next; -1 when not known.
  int64_t position = -1;
  std::vector<Picture> pictures;
};

int VNKAudioAssetReader::Demuxer::openInput() {
  AVDictionary* options = nullptr;
  // Limits FFmpeg to the file protocol, so a file that refers to other resources cannot make it
  // open a network address.
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  int result = avformat_open_input(&format, url.constData(), nullptr, &options);
  av_dict_free(&options);
  if (result < 0) return result;
  result = avformat_find_stream_info(format, nullptr);
  // Returns the stream's index, or a negative error when there is no audio, which open() logs in
  // its own words.
  if (result >= 0) result = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (result < 0) {
    avformat_close_input(&format);
    return result;
  }
  streamIndex = result;
  stream = format->streams[streamIndex];
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    // Demuxers may skip the data of discarded streams. readAudioPacket() still checks the stream
    // index, since not every demuxer has to honour this.
    if (int(i) != streamIndex) format->streams[i]->discard = AVDISCARD_ALL;
  }
  position = 0;
  return 0;
}

// The one place where packets come from, either the held one or the file. It leaves `position`
// alone, so each caller has to advance or invalidate it. On success the packet belongs to the
// chosen stream and has data, which keeps ordinals the same on each pass through the file.
int VNKAudioAssetReader::Demuxer::readAudioPacket(AVPacket* into) {
  // A packet that was read to verify a seek has already left the demuxer, so it must go out before
  // the next read or it would be lost. Moving it also empties `held`.
  if (held->data) {
    av_packet_unref(into);
    av_packet_move_ref(into, held);
    return 0;
  }
  for (;;) {
    av_packet_unref(into);
    const int result = (frameReader && *frameReader) ? (*frameReader)(format, into) : av_read_frame(format, into);
    if (result < 0) return result;
    if (into->stream_index == streamIndex && into->size > 0 && into->data) return 0;
  }
}

// Length of a packet in sample frames. Without a fixed length the duration is converted to the
// sample rate: 20 units of 1/1000 s at 48000 Hz are 960 frames. 0 means the length is not known.
int64_t VNKAudioAssetReader::Demuxer::framesIn(const AVPacket* p) const {
  if (pcm) return p->size / bytesPerFrame;
  if (framesPerPacket > 0) return framesPerPacket;
  if (p->duration > 0 && sampleRate > 0) return av_rescale_q(p->duration, stream->time_base, AVRational{1, sampleRate});
  return 0;
}

// Appends at the end of the index, so callers may use it only for a packet that follows those
// already indexed. That keeps firstFrame in ascending order, which the binary searches need.
void VNKAudioAssetReader::Demuxer::note(const AVPacket* p, int64_t firstFrame) {
  index.push_back(Entry{p->pos, p->dts, firstFrame, p->size, crcOf(p)});
  indexedFrames = firstFrame + framesIn(p);
}

// --- Packets ---

int VNKAudioAssetReader::Demuxer::readNext(AVPacket* into) {
  const int result = readAudioPacket(into);
  if (result == AVERROR_EOF) return result;
  if (result < 0) {
    position = -1;
    return result;
  }
  // Equality means the packet is new. A smaller position means it is being read again and is in
  // the index already.
  if (position == int64_t(index.size())) note(into, indexedFrames);
  ++position;
  return 0;
}

// Reads on to `ordinal`, checking every packet that the index already knows.
int VNKAudioAssetReader::Demuxer::skipTo(int64_t ordinal) {
  while (position < ordinal) {
    const int result = readAudioPacket(packet);
    if (result == AVERROR_EOF) return result;
    if (result < 0) {
      position = -1;
      return result;
    }
    if (position < int64_t(index.size())) {
      const Entry& entry = index[size_t(position)];
      // Not every container reports byte positions, so a missing one on either side is no
      // mismatch.
      const bool samePlace = entry.pos < 0 || packet->pos < 0 || entry.pos == packet->pos;
      if (entry.size != packet->size || entry.crc != crcOf(packet) || !samePlace) {
        position = -1;
        return kNotThere;
      }
    } else {
      // Past the end of the index there is nothing to compare with, so the packet is added to it.
      note(packet, indexedFrames);
    }
    ++position;
  }
  return 0;
}

// Seeks to the byte position of a known packet and lets it through only if position, size and
// checksum all match. It may land before the requested entry; `position` tells where, and the
// caller reads on from there with skipTo().
int VNKAudioAssetReader::Demuxer::byteSeekTo(int64_t entry) {
  // Back to a packet that starts where no other packet does, so that it can be told apart.
  while (entry > 0 && (index[size_t(entry)].pos < 0 || index[size_t(entry - 1)].pos == index[size_t(entry)].pos)) {
    --entry;
  }
  const Entry& target = index[size_t(entry)];
  if (!canSeekBytes() || target.pos < 0) return kNotThere;
  // Set before the seek, so that each failing return below leaves the place marked as unknown.
  position = -1;
  av_packet_unref(held);
  if (av_seek_frame(format, streamIndex, target.pos, AVSEEK_FLAG_BYTE) < 0) return kNotThere;
  if (readAudioPacket(packet) < 0) return kNotThere;
  if (packet->pos != target.pos || packet->size != target.size || crcOf(packet) != target.crc) return kNotThere;
  // The packet used for the check is itself the next one due, so it is kept for readAudioPacket().
  av_packet_move_ref(held, packet);
  position = entry;
  return 0;
}

// Fallback for containers where a byte seek is impossible or missed. A backward seek may land well
// before the target, so the packet found there is looked up in the index, from the target towards
// the start, and `position` takes the ordinal of the match.
int VNKAudioAssetReader::Demuxer::timeSeekTo(int64_t entry) {
  const Entry& target = index[size_t(entry)];
  if (target.dts == AV_NOPTS_VALUE) return kNotThere;
  position = -1;
  av_packet_unref(held);
  if (av_seek_frame(format, streamIndex, target.dts, AVSEEK_FLAG_BACKWARD) < 0) return kNotThere;
  if (readAudioPacket(packet) < 0 || packet->dts == AV_NOPTS_VALUE) return kNotThere;
  const uint32_t crc = crcOf(packet);
  for (int64_t j = entry; j >= 0 && j >= entry - kTimeSeekSearchBack; --j) {
    const Entry& candidate = index[size_t(j)];
    // Time alone is not enough, as packets can share a timestamp; size and checksum must agree
    // too.
    if (candidate.dts != packet->dts || candidate.size != packet->size || candidate.crc != crc) continue;
    if (candidate.pos >= 0 && packet->pos >= 0 && candidate.pos != packet->pos) continue;
    av_packet_move_ref(held, packet);
    position = j;
    return 0;
  }
  return kNotThere;
}

// Makes `ordinal` the next packet given. 0, end of file, or a read error.
int VNKAudioAssetReader::Demuxer::landAt(int64_t ordinal) {
  if (format && position == ordinal) return 0;
  // Nothing past the end of the index can be sought, so the last indexed packet is the farthest
  // goal and the rest is read through. With 100 entries and ordinal 1000, `known` is 99.
  const int64_t known = std::min(ordinal, int64_t(index.size()) - 1);
  // The distance is measured to `known`, because packets beyond the index have to be read one by
  // one in any case. From position 0 with 5000 entries, ordinal 200 is reached by reading on,
  // while ordinal 3000 tries a seek.
  if (format && position >= 0 && position < ordinal && known - position <= kSkipAheadPackets) {
    const int result = skipTo(ordinal);
    if (result != kNotThere) return result;
  }
  if (format && known >= 0) {
    int result = byteSeekTo(known);
    // The order runs from the most exact way to the slowest: byte seek, time seek, then the whole
    // file again from the start.
    if (result == kNotThere) result = timeSeekTo(known);
    if (result == 0) {
      result = skipTo(ordinal);
      if (result != kNotThere) return result;
    }
  }
  if (const int result = reopen(); result < 0) return result;
  const int result = skipTo(ordinal);
  // kNotThere is a signal between the Demuxer's own methods and must not get out. Here it means
  // that even a fresh pass no longer matches the index, so the file is reported as invalid.
  return result == kNotThere ? AVERROR_INVALIDDATA : result;
}

// The packet whose start is nearest `frame` (a tie goes to the earlier one), for packets of
// varying length. Reads on as far as needed.
int64_t VNKAudioAssetReader::Demuxer::packetForFrame(int64_t frame) {
  // Extends the index until it covers the frame. The end of the file, an error, or a read that
  // adds no entry ends the loop, and the search goes on with what is there.
  while (indexedFrames <= frame) {
    const int64_t before = int64_t(index.size());
    if (landAt(before) < 0 || readNext(packet) < 0 || int64_t(index.size()) == before) break;
  }
  if (index.empty()) return 0;
  auto after =
      std::upper_bound(index.begin(), index.end(), frame, [](int64_t f, const Entry& e) { return f < e.firstFrame; });
  if (after == index.begin()) return 0;
  // upper_bound finds the first packet that starts after the frame, so the one before it contains
  // the frame.
  const int64_t j = int64_t(after - index.begin()) - 1;
  const int64_t start = index[size_t(j)].firstFrame;
  const int64_t end = size_t(j + 1) < index.size() ? index[size_t(j + 1)].firstFrame : indexedFrames;
  // With packets starting at 0, 960 and 1920, frame 1500 is 540 into a length of 960, and 1080 >
  // 960 selects the later packet; frame 1440 is exactly halfway and stays with the earlier one.
  // Beyond the last packet the result can equal the index size, and reading there meets the end of
  // the file.
  return (frame - start) * 2 > end - start ? j + 1 : j;
}

// --- PCM frames ---

int VNKAudioAssetReader::Demuxer::nextPCMPacket() {
  const int result = readAudioPacket(pending);
  pendingOffset = 0;
  if (result == AVERROR_EOF) return result;
  if (result < 0) {
    position = -1;
    return result;
  }
  notePending();
  return 0;
}

// Keeps whole frames only, and indexes the packet when it reaches past the frames covered so far.
void VNKAudioAssetReader::Demuxer::notePending() {
  // A packet of 4098 bytes with 4-byte frames is cut to 4096. Without this the loops that compare
  // pendingOffset with the size could be left with a part frame that they can never take.
  pending->size -= pending->size % bytesPerFrame;
  const int64_t frames = pending->size / bytesPerFrame;
  // After a seek back, packets are met a second time; those that end within indexedFrames are
  // already known and are not added again.
  if (position <= indexedFrames && position + frames > indexedFrames) note(pending, position);
}

// Steps over frames without copying them, loading packets as required. A count of 0 returns at
// once, and a target past the end gives the end-of-file error.
int VNKAudioAssetReader::Demuxer::discardFrames(int64_t count) {
  while (count > 0) {
    if (pendingOffset >= pending->size) {
      if (const int result = nextPCMPacket(); result < 0) return result;
      continue;
    }
    const int64_t take = std::min<int64_t>(count, (pending->size - pendingOffset) / bytesPerFrame);
    pendingOffset += int(take * bytesPerFrame);
    position += take;
    count -= take;
  }
  return 0;
}

// With packets starting at 0, 1024 and 2048, frame 1500 gives entry 1. The result is -1 when the
// index is empty.
int64_t VNKAudioAssetReader::Demuxer::lastEntryAtOrBefore(int64_t frame) const {
  auto after =
      std::upper_bound(index.begin(), index.end(), frame, [](int64_t f, const Entry& e) { return f < e.firstFrame; });
  return int64_t(after - index.begin()) - 1;
}

// Makes `frame` the next one readPCM() gives. It tries the same ladder as landAt(): stay, read on,
// byte seek, time seek, reopen. A seek lands on a packet start, and discardFrames() covers the
// remaining distance inside it or beyond.
int VNKAudioAssetReader::Demuxer::landAtFrame(int64_t frame) {
  if (format && position == frame) return 0;
  if (format && position >= 0 && position < frame && (frame - position) * bytesPerFrame <= kSkipAheadBytes) {
    return discardFrames(frame - position);
  }
  const int64_t entry = lastEntryAtOrBefore(frame);
  if (format && entry >= 0) {
    const Entry& target = index[size_t(entry)];
    // The packet in hand no longer fits the place after a seek, so everything tied to the old
    // place is dropped before trying.
    position = -1;
    av_packet_unref(held);
    av_packet_unref(pending);
    pendingOffset = 0;
    bool landed = false;
    if (canSeekBytes() && target.pos >= 0 && av_seek_frame(format, streamIndex, target.pos, AVSEEK_FLAG_BYTE) >= 0 &&
        readAudioPacket(pending) == 0 && pending->pos == target.pos) {
      position = target.firstFrame;
      landed = true;
    } else if (target.dts != AV_NOPTS_VALUE &&
               av_seek_frame(format, streamIndex, target.dts, AVSEEK_FLAG_BACKWARD) >= 0 &&
               readAudioPacket(pending) == 0 && pending->pos >= 0) {
      // The time seek may have stopped at an earlier packet. Its byte position finds the entry,
      // and from that its first frame; timestamps are compared where both are known.
      for (int64_t j = entry; j >= 0 && j >= entry - kTimeSeekSearchBack; --j) {
        const Entry& candidate = index[size_t(j)];
        if (candidate.pos != pending->pos) continue;
        if (candidate.dts != AV_NOPTS_VALUE && pending->dts != AV_NOPTS_VALUE && candidate.dts != pending->dts)
          continue;
        position = candidate.firstFrame;
        landed = true;
        break;
      }
    }
    if (landed) {
      // A freshly landed packet has not been through nextPCMPacket(), so it is trimmed to whole
      // frames here before any are discarded.
      notePending();
      return discardFrames(frame - position);
    }
    av_packet_unref(pending);
  }
  if (const int result = reopen(); result < 0) return result;
  // A reopened file stands at frame 0, so the distance to discard is the frame number itself.
  return discardFrames(frame);
}

// Up to `maxFrames` frames from `position` on: a view into the packet when one packet holds them
// all, else a copy.
int VNKAudioAssetReader::Demuxer::readPCM(int64_t maxFrames, BlockBuffer& data, int64_t& frames) {
  frames = 0;
  QByteArray bytes;
  BlockBuffer view;
  while (frames < maxFrames) {
    if (pendingOffset >= pending->size) {
      const int result = nextPCMPacket();
      // Frames gathered before the end of the file are still delivered; the end is reported by the
      // next call, which finds none.
      if (result == AVERROR_EOF) break;
      if (result < 0) return result;
      continue;
    }
    const int64_t take = std::min<int64_t>(maxFrames - frames, (pending->size - pendingOffset) / bytesPerFrame);
    const uint8_t* start = pending->data + pendingOffset;
    const size_t size = size_t(take * bytesPerFrame);
    if (frames == 0 && pending->buf) {
      view = BlockBuffer::wrap(pending->buf, start, size);
    } else {
      // A second packet is needed, so the view of the first is turned into a copy to which the new
      // bytes can be appended. Buffers have to be contiguous.
      if (!view.isEmpty()) {
        bytes = QByteArray(reinterpret_cast<const char*>(view.data()), qsizetype(view.size()));
        view = BlockBuffer();
      }
      bytes.append(reinterpret_cast<const char*>(start), qsizetype(size));
    }
    pendingOffset += int(size);
    position += take;
    frames += take;
  }
  if (frames == 0) return AVERROR_EOF;
  data = view.isEmpty() ? BlockBuffer::fromBytes(std::move(bytes)) : view;
  return 0;
}

// --- The reader ---

bool VNKAudioAssetReader::canOpenAssetWithFileURL(const QUrl& fileURL) {
  return fileURLConformsToAudio(fileURL) && !fileURLIsProtectedAudio(fileURL);
}

VNKAudioAssetReader::VNKAudioAssetReader(const QUrl& fileURL) : VNKAssetReader(fileURL) {}

VNKAudioAssetReader::~VNKAudioAssetReader() { close(); }

// An error of 0 or above is left out of the message, for failures that did not come from FFmpeg.
void VNKAudioAssetReader::logFailure(const QString& what, int error) const {
  QString text = QStringLiteral("Audio file \"%1\" %2").arg(fileURL_.toLocalFile(), what);
  if (error < 0) text += QStringLiteral(" (%1)").arg(VNKFFmpegError::description(error));
  VNKLogController::sharedLogController().logMessage(text, VNKLogLevelWarning, false);
}

// Opens the file once; further calls return true until close(). The Demuxer becomes a member only
// after everything has succeeded, so audioFile_ holds an opened file whenever isOpen_ is true. A
// URL that is not local has an empty path and fails as "no such file" without reaching FFmpeg.
bool VNKAudioAssetReader::open() {
  if (isOpen_) return true;
  const QString path = fileURL_.isLocalFile() ? fileURL_.toLocalFile() : QString();
  // The "file:" prefix fixes the protocol, so a colon in the path is not taken for one.
  auto demuxer = std::make_unique<Demuxer>(QByteArray("file:") + path.toUtf8(), &frameReader_);
  const int result = path.isEmpty() ? AVERROR(ENOENT) : demuxer->openInput();
  if (result < 0) {
    validationError_ = VNKAssetValidationFormatNotSupported;
    logFailure(result == AVERROR_STREAM_NOT_FOUND ? QStringLiteral("has no audio stream")
                                                  : QStringLiteral("could not be opened"),
               result);
    return false;
  }
  // The pictures are copied now because they belong to the open container, which a later reopen()
  // closes.
  for (unsigned i = 0; i < demuxer->format->nb_streams; ++i) {
    const AVStream* stream = demuxer->format->streams[i];
    if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) || stream->attached_pic.size <= 0) continue;
    const AVDictionaryEntry* comment = av_dict_get(stream->metadata, "comment", nullptr, 0);
    demuxer->pictures.push_back(Demuxer::Picture{
        QByteArray(reinterpret_cast<const char*>(stream->attached_pic.data), stream->attached_pic.size),
        comment ? QString::fromUtf8(comment->value) : QString()});
  }
  audioFile_ = std::move(demuxer);
  isOpen_ = true;
  assetType_ = VNKAssetTypeAudioOnly;
  return true;
}

void VNKAudioAssetReader::close() {
  audioFile_.reset();
  isOpen_ = false;
}

void VNKAudioAssetReader::loadInfoWithMetadata(bool, CompletionHandler completionHandler) {
  // open() sets this type, so once the file has been opened the handler runs straight away on the
  // caller's thread, and load() is not queued again even if it found the asset invalid.
  if (assetType_ == VNKAssetTypeAudioOnly) {
    if (completionHandler) completionHandler();
    return;
  }
  loadOnLoadInfoQueue([this] { load(); }, std::move(completionHandler));
}

// Turns the opened stream into the reader's format and duration. Each failure returns with
// isValid_ untouched, and reading, seeking and initReading() do nothing without it, so it is set
// last. Decoder setup data from the container travels as the description's cookie.
void VNKAudioAssetReader::load() {
  if (!open()) return;
  const AVStream* stream = audioFile_->stream;
  const AVCodecParameters* parameters = stream->codecpar;
  if (!(parameters->sample_rate > 0 && parameters->ch_layout.nb_channels > 0)) {
    validationError_ = VNKAssetValidationFormatNotSupported;
    logFailure(QStringLiteral("has no sample rate or no channels"));
    return;
  }
  asbd_ = describe(parameters);
  audioFile_->configure(asbd_);

  // The single slot exists even if creating the description fails; it then stays null.
  audioFormatDescriptionArray_.assign(1, nullptr);
  const QByteArray cookie =
      parameters->extradata_size > 0
          ? QByteArray(reinterpret_cast<const char*>(parameters->extradata), parameters->extradata_size)
          : QByteArray();
  auto description = FormatDescription::createAudio(asbd_, channelLayoutBytes(parameters->ch_layout), cookie);
  if (!description) {
    validationError_ = VNKAssetValidationNoDescription;
    logFailure(QStringLiteral("has no usable audio description"));
    return;
  }
  audioFormatDescriptionArray_[0] = std::move(description);

  double seconds = -1;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0) {
    // The stream's own duration comes first, in its time base: 441000 units of 1/44100 s are 10
    // seconds. The container's duration is the fallback and counts in AV_TIME_BASE units, which
    // are microseconds.
    seconds = double(stream->duration) * av_q2d(stream->time_base);
  } else if (audioFile_->format->duration != AV_NOPTS_VALUE && audioFile_->format->duration >= 0) {
    seconds = double(audioFile_->format->duration) / AV_TIME_BASE;
  }
  if (!(seconds >= 0)) {
    validationError_ = VNKAssetValidationNoDescription;
    logFailure(QStringLiteral("has no duration"));
    return;
  }
  duration_ = MediaTime::makeWithSeconds(seconds, int32_t(asbd_.mSampleRate));
  isValid_ = true;
}

bool VNKAudioAssetReader::setDesiredDimensions(VNKDimensions dimensions) {
  desiredDimensions_ = dimensions;
  return true;
}

bool VNKAudioAssetReader::setFrameDuration(const MediaTime& frameDuration) {
  frameDuration_ = frameDuration;
  return true;
}

// Points are stored in sample frames, so the sample rate from load() must be known: 1.5 s at 48000
// Hz is 72000. The negated comparison also rejects NaN. The point takes effect when
// calculateInOutPoints() seeks to it.
bool VNKAudioAssetReader::setInPoint(double seconds) {
  if (!(seconds > 0)) return false;
  inFramePoint_ = MediaTime::makeWithSeconds(seconds, int32_t(asbd_.mSampleRate));
  return true;
}

// 0 is refused because nextSampleBufferForTrackIndex() reads an out point of 0 as "no limit".
bool VNKAudioAssetReader::setOutPoint(double seconds) {
  if (!(seconds > 0)) return false;
  outFramePoint_ = MediaTime::makeWithSeconds(seconds, int32_t(asbd_.mSampleRate));
  return true;
}

MediaTime VNKAudioAssetReader::inPoint() const { return inFramePoint_; }

MediaTime VNKAudioAssetReader::outPoint() const { return outFramePoint_; }

void VNKAudioAssetReader::calculateInOutPoints() {
  if (inFramePoint_.value() > 0) seekToTime(inFramePoint_.seconds(), true, false);
}

MediaTime VNKAudioAssetReader::duration() const { return duration_; }

int64_t VNKAudioAssetReader::numberOfAudioChannels() const { return asbd_.mChannelsPerFrame; }

// A frame duration of 1001/30000 s gives about 29.97; with none set the rate is 0.
double VNKAudioAssetReader::framerate() const {
  return frameDuration_.value() != 0 ? double(frameDuration_.timescale()) / double(frameDuration_.value()) : 0;
}

MediaTime VNKAudioAssetReader::frameRateAsCMTime() const {
  const int64_t value = frameDuration_.value();
  // The value becomes the timescale of the reciprocal, which must be positive and fit 32 bits:
  // 1001/30000 turns into 30000/1001.
  if (value <= 0 || value > INT32_MAX) return MediaTime::invalid();
  return MediaTime::make(frameDuration_.timescale(), int32_t(value));
}

// Works out the largest packet size and the packet count, falling back to 2500 and 0. It does not
// touch the read position, so a seek made earlier still holds.
void VNKAudioAssetReader::initReading() {
  maxPacketSize_ = kUnknownMaxPacketSize;
  packetCount_ = 0;
  if (!isValid_ || !audioFile_ || !audioFile_->stream) return;
  AVStream* stream = audioFile_->stream;
  if (audioFile_->pcm) {
    // For PCM a packet is one frame, so the exact size is known, and the duration in frames is the
    // packet count.
    maxPacketSize_ = asbd_.mBytesPerPacket;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
      packetCount_ = uint64_t(av_rescale_q(stream->duration, stream->time_base, AVRational{1, audioFile_->sampleRate}));
    }
    return;
  }
  if (stream->nb_frames > 0) packetCount_ = uint64_t(stream->nb_frames);
  // A container with a complete sample table tells every packet's size.
  const int entries = avformat_index_get_entries_count(stream);
  // Many demuxers index only part of a file. The sizes are used only if there is one entry for
  // each packet, since otherwise a larger packet could lie outside the index.
  if (entries > 0 && stream->nb_frames == entries) {
    int largest = 0;
    for (int i = 0; i < entries; ++i) {
      if (const AVIndexEntry* entry = avformat_index_get_entry(stream, i)) largest = std::max(largest, entry->size);
    }
    if (largest > 0) maxPacketSize_ = uint32_t(largest);
  }
}

// Chooses the packet whose start is nearest the time; the file itself is not moved until the next
// read. Times before the start count as 0.
void VNKAudioAssetReader::seekToTime(double seconds, bool, bool) {
  if (!isValid_ || !audioFile_) return;
  int64_t frames = MediaTime::makeWithSeconds(seconds, int32_t(asbd_.mSampleRate)).value();
  if (frames < 0) frames = 0;
  const int64_t framesPerPacket = asbd_.mFramesPerPacket;
  // With packets of varying length a division cannot find the packet, so the index is searched,
  // which may read ahead in the file.
  if (framesPerPacket == 0) {
    nextReadStartingPacket_ = audioFile_->packetForFrame(frames);
    return;
  }
  if (framesPerPacket > 1) {
    // At 44100 Hz and 1024 frames per packet, one second is frame 44100: the remainder is 68, less
    // than half, so packet 43 is chosen. A remainder of exactly half also goes to the earlier
    // packet.
    const int64_t remainder = frames % framesPerPacket;
    frames -= remainder;
    if (remainder * 2 > framesPerPacket) frames += framesPerPacket;
  }
  nextReadStartingPacket_ = frames / framesPerPacket;
}

SampleBuffer::Ptr VNKAudioAssetReader::makeSample(BlockBuffer data, int64_t packets,
                                                  std::vector<AudioStreamPacketDescription> descriptions) {
  const int32_t scale = int32_t(asbd_.mSampleRate);
  // Length of one sample in frames: 1 for PCM, otherwise the fixed packet length or the one given
  // in the packet's own description. The start time below is 0 for each buffer, so it does not
  // tell the place in the file.
  const int64_t framesPerSample = audioFile_->pcm
                                      ? 1
                                      : (descriptions.empty() || descriptions.front().mVariableFramesInPacket == 0
                                             ? int64_t(asbd_.mFramesPerPacket)
                                             : int64_t(descriptions.front().mVariableFramesInPacket));
  const SampleTimingInfo timing{MediaTime::make(framesPerSample, scale), MediaTime::make(0, scale),
                                MediaTime::invalid()};
  return SampleBuffer::create(audioFormatDescriptionArray_.empty() ? nullptr : audioFormatDescriptionArray_[0],
                              std::move(data), packets, {timing}, std::move(descriptions));
}

// Counts failures in a row, as a successful read or the end of the file sets the count back to 0.
// Below the limit the caller may ask again and the same packet is retried. At the limit reading is
// marked as finished, and the equality test lets the message be logged just once per run of
// failures.
void VNKAudioAssetReader::noteReadFailure(int error) {
  ++readFailures_;
  if (readFailures_ < kMaximumReadFailures) return;
  finishedReading_ = true;
  if (readFailures_ == kMaximumReadFailures) {
    VNKLogController::sharedLogController().logMessage(
        QStringLiteral("Audio file \"%1\" stopped reading after %2 failed reads (%3)")
            .arg(fileURL_.toLocalFile())
            .arg(kMaximumReadFailures)
            .arg(VNKFFmpegError::description(error)),
        VNKLogLevelError, true);
  }
}

// Null means that nothing was read: the asset is not loaded, the out point or the end of the file
// was reached, or the read failed. finishedReading_ separates an end from a failure that may be
// retried.
SampleBuffer::Ptr VNKAudioAssetReader::nextSampleBufferForTrackIndex(int32_t* trackIndex) {
  if (!isValid_ || !audioFile_) return nullptr;
  Demuxer& file = *audioFile_;
  const int64_t framesPerPacket = asbd_.mFramesPerPacket;
  const int64_t out = outFramePoint_.value();
  // The comparison is in packets, rounded down: an out point at frame 44100 with 1024 frames per
  // packet is 43, so packet 42 is the last one given. Packets of varying length are checked
  // further down, once their first frame is known.
  if (out != 0 && framesPerPacket > 0 && nextReadStartingPacket_ >= out / framesPerPacket) {
    finishedReading_ = true;
    return nullptr;
  }

  SampleBuffer::Ptr sample;
  int64_t packets = 0;
  int result = 0;
  if (file.pcm) {
    BlockBuffer data;
    result = file.landAtFrame(nextReadStartingPacket_);
    if (result == 0) result = file.readPCM(kPCMFramesPerRead, data, packets);
    if (result == 0) sample = makeSample(std::move(data), packets, {});
  } else {
    result = file.landAt(nextReadStartingPacket_);
    if (result == 0) result = file.readNext(file.packet);
    if (result == 0) {
      const AVPacket* p = file.packet;
      // landAt() and readNext() have both succeeded, so this packet was in the index or has just
      // been added to it, and the access is in range.
      const Demuxer::Entry& entry = file.index[size_t(nextReadStartingPacket_)];
      if (framesPerPacket == 0 && out != 0 && entry.firstFrame >= out) {
        finishedReading_ = true;
        return nullptr;
      }
      BlockBuffer data = p->buf ? BlockBuffer::wrap(p->buf, p->data, size_t(p->size))
                                : BlockBuffer::fromBytes(QByteArray(reinterpret_cast<const char*>(p->data), p->size));
      // The length is given only for packets that vary; 0 tells makeSample() to use the fixed
      // length from the description.
      const uint32_t variableFrames = framesPerPacket == 0 ? uint32_t(file.framesIn(p)) : 0;
      packets = 1;
      sample = makeSample(std::move(data), 1, {AudioStreamPacketDescription{0, variableFrames, uint32_t(p->size)}});
    }
  }

  if (result == AVERROR_EOF) {
    readFailures_ = 0;
    finishedReading_ = true;
    return nullptr;
  }
  if (result < 0) {
    noteReadFailure(result);
    return nullptr;
  }
  readFailures_ = 0;
  if (sample && trackIndex) *trackIndex = 0;
  // Reached only after a successful read, so a failed one leaves the place unchanged. The step is
  // the number of frames for PCM and 1 for compressed audio, matching the unit of landAtFrame()
  // and landAt().
  nextReadStartingPacket_ += packets;
  return sample;
}

// A lone picture is taken whatever its comment says. Among several, one marked as front cover is
// required, and the last such picture wins. The result is JPEG data, or nullopt when the file is
// closed, has no suitable picture, or the picture cannot be converted.
std::optional<QByteArray> VNKAudioAssetReader::artwork() {
  if (!isOpen_ || !audioFile_) return std::nullopt;
  const auto& pictures = audioFile_->pictures;
  const Demuxer::Picture* chosen = nullptr;
  if (pictures.size() == 1) {
    chosen = &pictures.front();
  } else {
    for (const auto& picture : pictures) {
      if (picture.comment == QLatin1String(kFrontCover)) chosen = &picture;
    }
  }
  if (!chosen) return std::nullopt;
  return jpegFrom(chosen->data);
}
