/*
 * Checks how VNKMovieFormatDescriptions turns libavformat streams into video, audio and timecode
 * descriptions. MovieFile opens generated fixtures, so that the parameters come from a real
 * demuxer, while CraftedStream carries parameters set by hand for tags, sizes and field orders
 * that would be awkward to generate. Video and audio calls also receive a source for the stream's
 * first packet; both kinds of source count their calls, and the tests assert that count because
 * the packet should be read only where the parameters leave the format open. A null description
 * means that the format is refused.
 */
#include "VNKMovieFormatDescriptions.h"

#include "TestSupport.h"
#include "VNKLogController.h"

#include <QString>

#include "LogRecorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

namespace {

// Passed as the asset type. The container affects the result: the same MPEG-2 packet is recognised
// as IMX under kMXF and not under kMPEG.
constexpr int32_t kQuickTime = 1, kMXF = 2, kMPEG = 3, kDV = 4, kAVI = 5;

// MKTAG puts the first character in the lowest byte, so "avc1" becomes 0x31637661. The parameter
// type accepts arrays of five characters, that is four and the terminator, so a tag of the wrong
// length doesn't compile.
uint32_t ffmpegTag(const char (&tag)[5]) { return MKTAG(tag[0], tag[1], tag[2], tag[3]); }

// Reads through unsigned bytes so that values from 0x80 up are not sign-extended: 00 00 04 D5
// gives 1237. The offset is not checked, so callers first assert the payload's size.
uint32_t bigEndian32(const QByteArray& bytes, int offset) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.constData() + offset);
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

QByteArray extraDataOf(const AVStream& stream) {
  return QByteArray(reinterpret_cast<const char*>(stream.codecpar->extradata), stream.codecpar->extradata_size);
}

// A description without the extension gives an empty map, the same as one with no atoms. Tests
// that need the extension to be absent have to ask for it directly.
QVariantMap atomsOf(const FormatDescription& description) {
  return description.extension(kFormatDescriptionExtension_SampleDescriptionExtensionAtoms).toMap();
}

// A generated file opened with libavformat, as the movie reader opens it.
class MovieFile {
 public:
  // `context_` stays null unless both calls succeed: avformat_open_input leaves it null on failure
  // and avformat_close_input resets it. stream() then gives null, so a missing fixture shows up as
  // a failed assertion.
  explicit MovieFile(const char* name) {
    const QString path = TestSupport::mediaFixture(name);
    if (avformat_open_input(&context_, path.toUtf8().constData(), nullptr, nullptr) < 0) return;
    if (avformat_find_stream_info(context_, nullptr) < 0) avformat_close_input(&context_);
  }
  ~MovieFile() { avformat_close_input(&context_); }
  // The object owns its context, and a copy would close it a second time.
  MovieFile(const MovieFile&) = delete;
  MovieFile& operator=(const MovieFile&) = delete;

  // Gives the first stream of that type. It belongs to the context, so it must not be used after
  // the MovieFile is gone.
  AVStream* stream(AVMediaType type) const {
    if (!context_) return nullptr;
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
      if (context_->streams[i]->codecpar->codec_type == type) return context_->streams[i];
    }
    return nullptr;
  }

  // Reads packets until one of the stream arrives; counts the calls.
  VNKFirstPacketSource firstPacketOf(const AVStream* stream) {
    // The source keeps `this`, so the MovieFile has to outlive it. Packets of other streams are
    // dropped on the way and the file is not rewound, so a second call would give the next packet
    // of the stream rather than the first. The result stays empty when the file ends without one.
    return [this, index = stream->index]() -> std::optional<QByteArray> {
      ++packetReads;
      std::optional<QByteArray> bytes;
      AVPacket* packet = av_packet_alloc();
      while (av_read_frame(context_, packet) >= 0) {
        const bool wanted = packet->stream_index == index;
        // The bytes are copied here because av_packet_unref below may free the packet's data.
        if (wanted) bytes = QByteArray(reinterpret_cast<const char*>(packet->data), packet->size);
        av_packet_unref(packet);
        if (wanted) break;
      }
      av_packet_free(&packet);
      return bytes;
    };
  }

  int packetReads = 0;

 private:
  AVFormatContext* context_ = nullptr;
};

// A stream made by hand, its codec parameters set by the test.
class CraftedStream {
 public:
  // The stream is created inside the context and freed with it, so the destructor needs a single
  // call. `context_` must stay declared before `stream_`, since members are initialised in that
  // order. A codec tag of 0 stands for no tag.
  CraftedStream(AVMediaType type, AVCodecID codecID, uint32_t codecTag = 0)
      : context_(avformat_alloc_context()), stream_(avformat_new_stream(context_, nullptr)) {
    codec().codec_type = type;
    codec().codec_id = codecID;
    codec().codec_tag = codecTag;
  }
  ~CraftedStream() { avformat_free_context(context_); }
  CraftedStream(const CraftedStream&) = delete;
  CraftedStream& operator=(const CraftedStream&) = delete;

  AVCodecParameters& codec() { return *stream_->codecpar; }
  AVStream& stream() { return *stream_; }
  void setVideo(int width, int height, AVFieldOrder fieldOrder = AV_FIELD_UNKNOWN) {
    codec().width = width;
    codec().height = height;
    codec().field_order = fieldOrder;
  }
  // Sets the default layout for the number of channels, which is where the channel count is stored
  // too.
  void setAudio(int sampleRate, int channels) {
    codec().sample_rate = sampleRate;
    av_channel_layout_default(&codec().ch_layout, channels);
  }
  // Replaces earlier extra data. The block comes from FFmpeg's allocator because the context frees
  // it with the codec parameters, and the zeroed padding is what FFmpeg requires after extra data,
  // as its bit readers may read beyond the end.
  void setExtraData(const QByteArray& bytes) {
    av_freep(&codec().extradata);
    codec().extradata = static_cast<uint8_t*>(av_mallocz(size_t(bytes.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(codec().extradata, bytes.constData(), size_t(bytes.size()));
    codec().extradata_size = int(bytes.size());
  }

 private:
  AVFormatContext* context_;
  AVStream* stream_;
};

// A source that gives `packet` and counts its calls.
struct PacketSource {
  // Left empty, this imitates a stream from which no packet can be read.
  std::optional<QByteArray> packet;
  int reads = 0;
  // The returned source refers to this object, which therefore has to outlive the call that uses
  // it.
  VNKFirstPacketSource source() {
    return [this] {
      ++reads;
      return packet;
    };
  }
};


// The field extensions that a field order gives.
void expectFieldExtensions(const FormatDescription& description, int fieldOrder) {
  const QVariant count = description.extension(kFormatDescriptionExtension_FieldCount);
  const QVariant detail = description.extension(kFormatDescriptionExtension_FieldDetail);
  // Indexed by field order in the numbering of AVFieldOrder: 0 unknown, 1 progressive, 2 and 3 top
  // or bottom field first, 4 and 5 the orders in which storage and display differ. The first two
  // entries are placeholders, since those orders have no detail.
  static const QString kDetails[] = {{}, {}, kFieldDetail_TemporalTopFirst, kFieldDetail_TemporalBottomFirst,
                                     kFieldDetail_SpatialFirstLineEarly, kFieldDetail_SpatialFirstLineLate};
  if (fieldOrder == 0) {
    EXPECT_FALSE(count.isValid());
  } else {
    // Progressive video has one field per frame and the other known orders have two. An unknown
    // order must leave the extension out rather than claim a count.
    EXPECT_EQ(count.toInt(), fieldOrder == 1 ? 1 : 2);
  }
  if (fieldOrder >= 2) {
    EXPECT_EQ(detail.toString(), kDetails[fieldOrder]);
  } else {
    EXPECT_FALSE(detail.isValid());
  }
}

VNKMovieVideoDescription describeVideo(int32_t assetType, CraftedStream& stream, PacketSource& packets) {
  return VNKMovieFormatDescriptions::createVideoFormatDescriptionFromVideoStream(assetType, stream.stream(),
                                                                                 packets.source());
}

// The file name has no effect on the format itself; it is the prefix of the message logged when a
// PCM tag is refused.
FormatDescription::Ptr describeAudio(int32_t assetType, CraftedStream& stream, PacketSource& packets,
                                     const QString& fileName = QStringLiteral("clip.mov")) {
  return VNKMovieFormatDescriptions::createAudioFormatDescriptionFromAudioStream(assetType, stream.stream(),
                                                                                 packets.source(), fileName);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Video, on the generated files.

TEST(MovieFormatDescriptionsTest, DescribesTheVideoOfGeneratedFiles) {
  // The two extra-data kinds require the atom to equal the stream's extra data byte for byte. For
  // ARES the test looks at the key alone, because the payload has a test of its own below.
  enum class Atoms { None, AvcCIsExtraData, EsdsIsExtraData, ARES };
  struct Case {
    const char* file;
    int32_t assetType;
    const char* subtype;
    bool iFrameOnly, uncompressed;
    // `height` goes into the description's dimensions and `decodedHeight` is that of the picture
    // the decoder gives. They differ in the imx50.mxf row, where 608 lines are coded and 576 of
    // them are picture.
    int fieldOrder, height, decodedHeight;
    const char* profile;  // null: none
    Atoms atoms;
    // True where the parameters leave something open: DV files without a container, DV, MPEG-2 and
    // DNxHD in MXF, DNxHD in QuickTime without its atom, and MPEG-2 whose field order is unknown.
    // The same DV or MPEG-2 in QuickTime is settled by its tag.
    bool readsPacket;
    AVRational pixelAspect;  // {0, 0}: no extension
    bool forgetFieldOrder = false;
  };
  const Case cases[] = {
      {"prores_hq.mov", kQuickTime, "apch", true, false, 1, 1080, 1080, nullptr, Atoms::None, false, {0, 0}},
      {"h264_df.mov", kQuickTime, "avc1", false, false, 1, 360, 360, nullptr, Atoms::AvcCIsExtraData, false, {0, 0}},
      {"h264_ac3.ts", kMPEG, "avc1", false, false, 1, 720, 720, nullptr, Atoms::None, false, {0, 0}},
      {"avci100.mov", kQuickTime, "ai12", true, false, 1, 1080, 1080, nullptr, Atoms::None, false, {0, 0}},
      {"v210.mov", kQuickTime, "v210", true, true, 1, 1080, 1080, nullptr, Atoms::None, false, {0, 0}},
      {"2vuy.mov", kQuickTime, "2vuy", true, true, 1, 1080, 1080, nullptr, Atoms::None, false, {0, 0}},
      // FFmpeg keeps no 'ARES' in QuickTime extra data, so the payload is built from the packet.
      {"dnxhd.mov", kQuickTime, "AVdn", true, false, 1, 1080, 1080, nullptr, Atoms::ARES, true, {0, 0}},
      {"dnxhd.mxf", kMXF, "AVdn", true, false, 1, 1080, 1080, nullptr, Atoms::ARES, true, {0, 0}},
      {"dnx1080i.mxf", kMXF, "AVdn", true, false, 2, 1080, 1080, nullptr, Atoms::ARES, true, {0, 0}},
      {"pal.dv", kDV, "dvcp", true, false, 3, 576, 576, nullptr, Atoms::None, true, {16, 15}},
      {"dvcpro25.dv", kDV, "dvpp", true, false, 3, 576, 576, nullptr, Atoms::None, true, {16, 15}},
      {"ntsc.dv", kDV, "dvc ", true, false, 3, 480, 480, nullptr, Atoms::None, true, {8, 9}},
      {"dv50.mov", kQuickTime, "dv5p", true, false, 3, 576, 576, nullptr, Atoms::None, false, {0, 0}},
      {"dvhd1080.mov", kQuickTime, "dvh5", true, false, 2, 1080, 1080, nullptr, Atoms::None, false, {0, 0}},
      {"dvhd1080.mxf", kMXF, "dvh5", true, false, 2, 1080, 1080, nullptr, Atoms::None, true, {4, 3}},
      {"dvhd720.mov", kQuickTime, "dvhq", true, false, 1, 720, 720, nullptr, Atoms::None, false, {0, 0}},
      {"imx50.mxf", kMXF, "mp2v", false, false, 2, 608, 576, "mx5p", Atoms::None, true, {0, 0}},
      {"xdcam.mov", kQuickTime, "mp2v", false, false, 2, 1080, 1080, "xd5c", Atoms::None, false, {0, 0}},
      {"xdcam.mxf", kMXF, "mp2v", false, false, 2, 1080, 1080, nullptr, Atoms::None, true, {0, 0}},
      {"mpeg2.ts", kMPEG, "mp2v", false, false, 2, 1080, 1080, nullptr, Atoms::None, true, {0, 0}, true},
      {"tc5994df.mov", kQuickTime, "mp2v", false, false, 1, 720, 720, nullptr, Atoms::None, false, {0, 0}},
      {"mp4v_mp3.avi", kAVI, "mp4v", false, false, 0, 720, 720, nullptr, Atoms::EsdsIsExtraData, false, {0, 0}},
      {"ima4.mov", kQuickTime, "jpeg", true, false, 1, 360, 360, nullptr, Atoms::None, false, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MovieFile file(c.file);
    AVStream* stream = file.stream(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(stream, nullptr);
    // Discards what the demuxer found, so that the field order must come from the first packet.
    // That is why the mpeg2.ts row expects a read and still expects order 2.
    if (c.forgetFieldOrder) stream->codecpar->field_order = AV_FIELD_UNKNOWN;
    const VNKMovieVideoDescription video = VNKMovieFormatDescriptions::createVideoFormatDescriptionFromVideoStream(
        c.assetType, *stream, file.firstPacketOf(stream));
    ASSERT_NE(video.description, nullptr);
    const FormatDescription& description = *video.description;
    EXPECT_EQ(description.mediaType(), kMediaTypeVideo);
    EXPECT_EQ(fourCCString(description.mediaSubType()), c.subtype);
    EXPECT_EQ(video.isIFrameOnlyCodec, c.iFrameOnly);
    EXPECT_EQ(video.isUncompressed, c.uncompressed);
    EXPECT_EQ(video.fieldOrder, c.fieldOrder);
    EXPECT_EQ(video.height, c.height);
    EXPECT_EQ(description.dimensions(), (VideoDimensions{stream->codecpar->width, c.height}));
    EXPECT_EQ(video.decodedFrameSize, QSizeF(stream->codecpar->width, c.decodedHeight));
    // One call at most, even where both the format and the field order come from the packet.
    EXPECT_EQ(file.packetReads, c.readsPacket ? 1 : 0);
    const QVariant profile = description.extension(kFormatDescriptionExtension_ConformsToMPEG2VideoProfile);
    if (c.profile) {
      EXPECT_EQ(fourCCString(profile.toUInt()), c.profile);
    } else {
      EXPECT_FALSE(profile.isValid());
    }
    expectFieldExtensions(description, c.fieldOrder);
    const QVariant aspect = description.extension(kFormatDescriptionExtension_PixelAspectRatio);
    if (c.pixelAspect.num) {
      EXPECT_EQ(aspect.toMap().value(kPixelAspectRatio_HorizontalSpacing).toInt(), c.pixelAspect.num);
      EXPECT_EQ(aspect.toMap().value(kPixelAspectRatio_VerticalSpacing).toInt(), c.pixelAspect.den);
    } else {
      EXPECT_FALSE(aspect.isValid());
    }
    const QVariantMap atoms = atomsOf(description);
    switch (c.atoms) {
      case Atoms::None:
        // Asks for the extension itself, since atomsOf gives an empty map for a missing extension
        // and for an empty one alike.
        EXPECT_FALSE(description.extension(kFormatDescriptionExtension_SampleDescriptionExtensionAtoms).isValid());
        break;
      case Atoms::AvcCIsExtraData:
        EXPECT_EQ(atoms.keys(), QStringList{"avcC"});
        EXPECT_EQ(atoms.value("avcC").toByteArray(), extraDataOf(*stream));
        break;
      case Atoms::EsdsIsExtraData:
        EXPECT_EQ(atoms.keys(), QStringList{"esds"});
        EXPECT_EQ(atoms.value("esds").toByteArray(), extraDataOf(*stream));
        break;
      case Atoms::ARES:
        EXPECT_EQ(atoms.keys(), QStringList{"ARES"});
        break;
    }
  }
}

TEST(MovieFormatDescriptionsTest, BuildsTheDNxHDPayloadFromTheFirstPacket) {
  struct Case {
    const char* file;
    int32_t assetType;
    // `fieldHeight` times `fields` is the height of the picture: 1080 × 1 for the progressive rows
    // and 540 × 2 for the interlaced one.
    uint32_t cid, fieldHeight, fields, layout;
  };
  const Case cases[] = {
      {"dnxhd.mov", kQuickTime, 1237, 1080, 1, 5},
      {"dnxhd.mxf", kMXF, 1237, 1080, 1, 5},
      {"dnx1080i.mxf", kMXF, 1242, 540, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MovieFile file(c.file);
    AVStream* stream = file.stream(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(stream, nullptr);
    const VNKMovieVideoDescription video = VNKMovieFormatDescriptions::createVideoFormatDescriptionFromVideoStream(
        c.assetType, *stream, file.firstPacketOf(stream));
    ASSERT_NE(video.description, nullptr);
    // A missing atom gives an empty array here, so the size check stops the test before any offset
    // is read.
    const QByteArray payload = atomsOf(*video.description).value("ARES").toByteArray();
    ASSERT_EQ(payload.size(), 112);
    // The payload starts with the 8-byte signature, continues with six big-endian words at offsets
    // 8 to 28 and is zero from 32 on: 32 + 80 = 112 bytes. CID 1237, for example, is stored at
    // offset 8 as 00 00 04 D5.
    EXPECT_EQ(payload.left(8), QByteArray("ARES0001"));
    EXPECT_EQ(bigEndian32(payload, 8), c.cid);
    EXPECT_EQ(bigEndian32(payload, 12), 1920u);
    EXPECT_EQ(bigEndian32(payload, 16), c.fieldHeight);
    EXPECT_EQ(bigEndian32(payload, 20), c.fields);
    EXPECT_EQ(bigEndian32(payload, 24), 0u);
    EXPECT_EQ(bigEndian32(payload, 28), c.layout);
    EXPECT_EQ(payload.mid(32), QByteArray(80, '\0'));
  }
}

// ---------------------------------------------------------------------------------------------
// Video, crafted.

TEST(MovieFormatDescriptionsTest, IMXTagsSetTheCodedHeight) {
  struct Case {
    const char tag[5];
    int width, height;
    AVFieldOrder fieldOrder;
    // `expectedHeight` is the coded height that the description reports, and `decodedHeight` that
    // of the visible picture.
    int expectedHeight, expectedFieldOrder, decodedHeight;
    bool profile;
  };
  // In the first four rows the tag overrules the stream: an 'n' tag gives 512 coded lines, 486
  // decoded and order 3, a 'p' tag 608, 576 and order 2. So 'mx3n' with 480 lines and top field
  // first still ends at 486 and 3. In the last three rows the height is already the coded one or
  // the width is not 720; height and field order then stay as given and no profile is set.
  const Case cases[] = {
      {"mx5n", 720, 486, AV_FIELD_UNKNOWN, 512, 3, 486, true},
      {"mx3n", 720, 480, AV_FIELD_TT, 512, 3, 486, true},
      {"mx5p", 720, 576, AV_FIELD_UNKNOWN, 608, 2, 576, true},
      {"mx4p", 720, 592, AV_FIELD_BB, 608, 2, 576, true},
      {"mx5n", 720, 512, AV_FIELD_UNKNOWN, 512, 0, 512, false},
      {"mx5p", 720, 608, AV_FIELD_TT, 608, 2, 608, false},
      {"mx5n", 704, 486, AV_FIELD_UNKNOWN, 486, 0, 486, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tag << " " << c.width << "x" << c.height);
    CraftedStream stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG2VIDEO, ffmpegTag(c.tag));
    stream.setVideo(c.width, c.height, c.fieldOrder);
    PacketSource packets;
    const VNKMovieVideoDescription video = describeVideo(kQuickTime, stream, packets);
    ASSERT_NE(video.description, nullptr);
    EXPECT_EQ(video.height, c.expectedHeight);
    EXPECT_EQ(video.fieldOrder, c.expectedFieldOrder);
    EXPECT_EQ(video.decodedFrameSize, QSizeF(c.width, c.decodedHeight));
    EXPECT_EQ(video.description->dimensions(), (VideoDimensions{c.width, c.expectedHeight}));
    const QVariant profile = video.description->extension(kFormatDescriptionExtension_ConformsToMPEG2VideoProfile);
    if (c.profile) {
      EXPECT_EQ(fourCCString(profile.toUInt()), c.tag);
    } else {
      EXPECT_FALSE(profile.isValid());
    }
    // The tag and the size settle the matter, so the packet source must stay untouched even where
    // the field order is unknown.
    EXPECT_EQ(packets.reads, 0);
  }
}

namespace {

// The first bytes of an intra MPEG-2 packet: sequence header, extension, GOP, picture header and
// picture coding extension.
QByteArray mpeg2Packet(int width, int height, int bitRate, bool topFieldFirst) {
  // Width and height take 12 bits each and share the middle byte: 720 × 608, or 0x2D0 and 0x260,
  // becomes 2D 02 60. The bit rate is split 8, 8 and 2 bits over three bytes and counts units of
  // 400 bit/s, so 125000 stands for 50 Mbit/s. The field order changes just the top bit of one
  // byte, 0x98 against 0x18. Values that need more than 12 or 18 bits would be cut.
  const uint8_t bytes[] = {0x00, 0x00, 0x01, 0xB3, uint8_t(width >> 4), uint8_t(((width & 15) << 4) | (height >> 8)),
                           uint8_t(height & 0xFF), 0x13, uint8_t(bitRate >> 10), uint8_t((bitRate >> 2) & 0xFF),
                           uint8_t(((bitRate & 3) << 6) | 0x20), 0x00,
                           0x00, 0x00, 0x01, 0xB5, 0x18, 0x54, 0x00, 0x01, 0x00, 0x80,
                           0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40,
                           0x00, 0x00, 0x01, 0x00, 0x00, 0x08, 0x70, 0x80,
                           0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xFB, uint8_t(topFieldFirst ? 0x98 : 0x18), 0x00,
                           0x00, 0x00, 0x01, 0x01, 0x13, 0x7F};
  return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace

TEST(MovieFormatDescriptionsTest, MPEG2InMXFIsRecognisedAsIMXByItsSequenceHeader) {
  struct Case {
    int32_t assetType;
    AVFieldOrder streamFieldOrder;
    std::optional<QByteArray> packet;
    const char* profile;  // null: none
    int fieldOrder, decodedHeight;
    // Under kMXF the packet is read even when the field order is known, since it may reveal IMX.
    // Under kMPEG it is read only to fill in an unknown order.
    int reads;
  };
  // Recognition needs the packet's width, height and bit rate to fit together: 720 × 608 at 125000
  // × 400 = 50 Mbit/s is 'mx5p', at 100000 'mx4p', and 720 × 512 at 75000 'mx3n'. The other MXF
  // rows each miss one of these, or have too little data. Recognition also replaces the stream's
  // field order, so the first row turns from progressive to 2. An unrecognised packet still fills
  // in an unknown order, as the 576-line row shows with 3.
  const Case cases[] = {
      {kMXF, AV_FIELD_PROGRESSIVE, mpeg2Packet(720, 608, 125000, true), "mx5p", 2, 576, 1},
      {kMXF, AV_FIELD_UNKNOWN, mpeg2Packet(720, 512, 75000, false), "mx3n", 3, 486, 1},
      {kMXF, AV_FIELD_TT, mpeg2Packet(720, 608, 100000, true), "mx4p", 2, 576, 1},
      // Not IMX: the stream's field order stays.
      {kMXF, AV_FIELD_PROGRESSIVE, mpeg2Packet(720, 608, 50000, true), nullptr, 1, 608, 1},
      {kMXF, AV_FIELD_PROGRESSIVE, mpeg2Packet(704, 608, 125000, true), nullptr, 1, 608, 1},
      {kMXF, AV_FIELD_UNKNOWN, mpeg2Packet(720, 576, 125000, false), nullptr, 3, 608, 1},
      {kMXF, AV_FIELD_UNKNOWN, std::nullopt, nullptr, 0, 608, 1},
      {kMXF, AV_FIELD_UNKNOWN, QByteArray("\x00\x00\x01", 3), nullptr, 0, 608, 1},
      // Outside MXF the packet only gives an unknown field order.
      {kMPEG, AV_FIELD_UNKNOWN, mpeg2Packet(720, 608, 125000, true), nullptr, 2, 608, 1},
      {kMPEG, AV_FIELD_BB, mpeg2Packet(720, 608, 125000, true), nullptr, 3, 608, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    CraftedStream stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG2VIDEO);
    // The stream has the same 720 × 608 in each case, so differences in the result come from the
    // packet, the container and the field order.
    stream.setVideo(720, 608, c.streamFieldOrder);
    PacketSource packets{c.packet};
    const VNKMovieVideoDescription video = describeVideo(c.assetType, stream, packets);
    ASSERT_NE(video.description, nullptr);
    EXPECT_EQ(fourCCString(video.description->mediaSubType()), "mp2v");
    const QVariant profile = video.description->extension(kFormatDescriptionExtension_ConformsToMPEG2VideoProfile);
    if (c.profile) {
      EXPECT_EQ(fourCCString(profile.toUInt()), c.profile);
    } else {
      EXPECT_FALSE(profile.isValid());
    }
    EXPECT_EQ(video.fieldOrder, c.fieldOrder);
    // The height stays that of the stream, even in the row whose packet says 512 lines; there the
    // packet changes the decoded height to 486 but not this one.
    EXPECT_EQ(video.height, 608);
    EXPECT_EQ(video.decodedFrameSize, QSizeF(720, c.decodedHeight));
    EXPECT_EQ(packets.reads, c.reads);
  }
}

TEST(MovieFormatDescriptionsTest, MPEG2ProfileTagsAndFieldOrder) {
  struct Case {
    const char tag[5];
    AVFieldOrder streamFieldOrder;
    int fieldOrder;
  };
  // The three tags of the first row give progressive whatever the stream says: top first, unknown
  // or bottom first. Those of the second row keep the stream's order. 'xd5b' with an unknown order
  // stays at 0 without a packet being read, unlike MPEG-2 that has no such tag.
  const Case cases[] = {
      {"hdv1", AV_FIELD_TT, 1}, {"xdvf", AV_FIELD_UNKNOWN, 1}, {"xdh2", AV_FIELD_BB, 1},
      {"hdv2", AV_FIELD_TT, 2}, {"xd5b", AV_FIELD_UNKNOWN, 0}, {"xdvc", AV_FIELD_BB, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    CraftedStream stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG2VIDEO, ffmpegTag(c.tag));
    stream.setVideo(1920, 1080, c.streamFieldOrder);
    PacketSource packets;
    const VNKMovieVideoDescription video = describeVideo(kQuickTime, stream, packets);
    ASSERT_NE(video.description, nullptr);
    EXPECT_EQ(fourCCString(
                  video.description->extension(kFormatDescriptionExtension_ConformsToMPEG2VideoProfile).toUInt()),
              c.tag);
    EXPECT_EQ(video.fieldOrder, c.fieldOrder);
    EXPECT_EQ(packets.reads, 0);
  }
}

namespace {

// Makes a frame of zeros apart from the three bytes the tests vary. `size` has to be greater than
// 451, the highest index written.
QByteArray dvFrame(int size, uint8_t byte3, uint8_t byte4, uint8_t byte451) {
  QByteArray frame(size, '\0');
  frame[3] = char(byte3);
  frame[4] = char(byte4);
  frame[451] = char(byte451);
  return frame;
}

}  // namespace

TEST(MovieFormatDescriptionsTest, DVWithoutAKnownTagIsRecognisedByItsFrame) {
  struct Case {
    const char* name;
    int height;
    std::optional<QByteArray> packet;
    const char* subtype;  // null: no description
    int fieldOrder;
  };
  // At 144000 bytes 'dvpp' takes three conditions together: the top bit of byte 3 set, the low
  // bits of byte 4 set and those of byte 451 clear. The next three rows break one each and fall
  // back to 'dvcp'. Two larger sizes occur in both SD and HD, so the height decides: 240000 bytes
  // are 'dvhp' at 720 lines and 'dv5n' at 480. The size must match exactly, as 143999 gives no
  // description.
  const Case cases[] = {
      {"DVCPRO header bits", 576, dvFrame(144000, 0xBF, 0xF9, 0x60), "dvpp", 3},
      {"byte 3 top bit clear", 576, dvFrame(144000, 0x3F, 0xF9, 0x60), "dvcp", 3},
      {"byte 451 low bits set", 576, dvFrame(144000, 0xBF, 0xF9, 0x61), "dvcp", 3},
      {"byte 4 low bits clear", 576, dvFrame(144000, 0xBF, 0xF8, 0x60), "dvcp", 3},
      {"NTSC", 480, dvFrame(120000, 0, 0, 0), "dvc ", 3},
      {"240000 at 720 lines", 720, dvFrame(240000, 0, 0, 0), "dvhp", 2},
      {"240000 at 480 lines", 480, dvFrame(240000, 0, 0, 0), "dv5n", 3},
      {"288000 at 720 lines", 720, dvFrame(288000, 0, 0, 0), "dvhq", 2},
      {"288000 at 576 lines", 576, dvFrame(288000, 0, 0, 0), "dv5p", 3},
      {"480000", 1080, dvFrame(480000, 0, 0, 0), "dvh6", 2},
      {"576000", 1080, dvFrame(576000, 0, 0, 0), "dvh5", 2},
      {"other size", 576, dvFrame(143999, 0, 0, 0), nullptr, 2},
      {"no packet", 576, std::nullopt, nullptr, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This tag doesn't identify the format by itself, so the type has to come from the size and
    // bytes of the frame.
    CraftedStream stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_DVVIDEO, ffmpegTag("dvsd"));
    // Top field first is given on purpose: the standard-definition rows must change it to 3, while
    // the HD rows and the refused ones keep 2.
    stream.setVideo(720, c.height, AV_FIELD_TT);
    PacketSource packets{c.packet};
    const VNKMovieVideoDescription video = describeVideo(kQuickTime, stream, packets);
    EXPECT_EQ(packets.reads, 1);
    if (!c.subtype) {
      EXPECT_EQ(video.description, nullptr);
      // The codec is intra-only, yet the flag stays false when there is no description to go with
      // it.
      EXPECT_FALSE(video.isIFrameOnlyCodec);
      continue;
    }
    ASSERT_NE(video.description, nullptr);
    EXPECT_EQ(fourCCString(video.description->mediaSubType()), c.subtype);
    EXPECT_TRUE(video.isIFrameOnlyCodec);
    EXPECT_EQ(video.fieldOrder, c.fieldOrder);
  }
}

TEST(MovieFormatDescriptionsTest, DNxHDInQuickTimeUsesItsARESAtom) {
  QByteArray payload(32, '\0');
  payload.replace(0, 8, "ARES0001");
  // Bytes 10 and 11 are the low half of the big-endian word at offset 8, so CID 1243 is stored as
  // 04 DB.
  payload[10] = char(1243 >> 8);
  payload[11] = char(1243 & 0xFF);
  // An atom's length includes its 8-byte header: 16 for 8 bytes of content, and 0x28 = 40 for the
  // 32-byte payload below. The literals are split after the length because the A of the name would
  // otherwise be read as another digit of the hex escape.
  QByteArray extraData = QByteArray("\x00\x00\x00\x10" "ACLR" "ACLR0001", 16);
  extraData += QByteArray("\x00\x00\x00\x28" "ARES", 8) + payload;
  extraData += QByteArray("\x00\x00\x01\x00" "APRG", 8);  // runs past the end: the walk stops
  CraftedStream stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_DNXHD, ffmpegTag("AVdn"));
  stream.setVideo(1920, 1080);
  stream.setExtraData(extraData);
  PacketSource packets;
  const VNKMovieVideoDescription video = describeVideo(kQuickTime, stream, packets);
  ASSERT_NE(video.description, nullptr);
  // Just the ARES content is passed on, without its header and unchanged. It keeps its 32 bytes
  // and is not extended to the 112 of a built payload.
  EXPECT_EQ(atomsOf(*video.description), (QVariantMap{{"ARES", payload}}));
  EXPECT_EQ(video.fieldOrder, 2);  // CID 1243 is interlaced
  // The atom already holds the CID, so no packet is needed.
  EXPECT_EQ(packets.reads, 0);

  // Without a packet outside QuickTime the CID is 0, which counts as progressive.
  CraftedStream mxf(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_DNXHD);
  mxf.setVideo(1280, 720);
  PacketSource none;
  const VNKMovieVideoDescription built = describeVideo(kMXF, mxf, none);
  ASSERT_NE(built.description, nullptr);
  const QByteArray ares = atomsOf(*built.description).value("ARES").toByteArray();
  // A payload of full length is still built when there is no packet, with the stream's own size in
  // it. Being progressive, it has a field height equal to the whole 720 lines.
  ASSERT_EQ(ares.size(), 112);
  EXPECT_EQ(bigEndian32(ares, 8), 0u);
  EXPECT_EQ(bigEndian32(ares, 16), 720u);
  EXPECT_EQ(bigEndian32(ares, 28), 6u);
  EXPECT_EQ(built.fieldOrder, 1);
}

TEST(MovieFormatDescriptionsTest, FieldOrderAndAspectExtensions) {
  // The loop number is cast straight to AVFieldOrder and also serves as the expected result, since
  // ProRes passes the stream's order through unchanged.
  for (int fieldOrder = 0; fieldOrder <= 5; ++fieldOrder) {
    SCOPED_TRACE(fieldOrder);
    CraftedStream stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_PRORES, ffmpegTag("apcn"));
    stream.setVideo(1920, 1080, AVFieldOrder(fieldOrder));
    PacketSource packets;
    const VNKMovieVideoDescription video = describeVideo(kQuickTime, stream, packets);
    ASSERT_NE(video.description, nullptr);
    expectFieldExtensions(*video.description, fieldOrder);
  }
  struct Aspect {
    AVRational ratio;
    bool extension;
  };
  // FFmpeg uses 0:1 for an unknown ratio, and 1:1 means square pixels, so neither needs an
  // extension. The ratio 1:2 is left out as well, and of these four only 4:3 is written.
  for (const Aspect& a : {Aspect{{1, 1}, false}, Aspect{{0, 1}, false}, Aspect{{1, 2}, false}, Aspect{{4, 3}, true}}) {
    CraftedStream stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MJPEG);
    stream.setVideo(1440, 1080);
    stream.codec().sample_aspect_ratio = a.ratio;
    PacketSource packets;
    const VNKMovieVideoDescription video = describeVideo(kAVI, stream, packets);
    ASSERT_NE(video.description, nullptr);
    EXPECT_EQ(video.description->extension(kFormatDescriptionExtension_PixelAspectRatio).isValid(), a.extension);
  }
}

TEST(MovieFormatDescriptionsTest, UnsupportedVideoGivesNoDescription) {
  struct Case {
    const char* name;
    AVCodecID codecID;
    uint32_t tag;
  };
  // The first two codecs are refused as such. Raw video and ProRes are supported, so there it is
  // the tag that leads to refusal. MPEG-4 fails because its description carries the extra data as
  // an 'esds' atom, and there is none here.
  const Case cases[] = {
      {"VP9", AV_CODEC_ID_VP9, 0},
      {"HEVC", AV_CODEC_ID_HEVC, ffmpegTag("hvc1")},
      {"raw video, other tag", AV_CODEC_ID_RAWVIDEO, ffmpegTag("yuv2")},
      {"ProRes, other tag", AV_CODEC_ID_PRORES, ffmpegTag("apcx")},
      {"MPEG-4 without extra data", AV_CODEC_ID_MPEG4, ffmpegTag("mp4v")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CraftedStream stream(AVMEDIA_TYPE_VIDEO, c.codecID, c.tag);
    stream.setVideo(1920, 1080);
    PacketSource packets;
    const VNKMovieVideoDescription video = describeVideo(kQuickTime, stream, packets);
    EXPECT_EQ(video.description, nullptr);
    EXPECT_FALSE(video.isIFrameOnlyCodec || video.isUncompressed);
    // The frame size is filled in even without a description, so callers must test the description
    // and not the size.
    EXPECT_EQ(video.decodedFrameSize, QSizeF(1920, 1080));
  }
}

// ---------------------------------------------------------------------------------------------
// Audio.

namespace {

// Holds the fields of an AudioStreamBasicDescription in the order used by the tables below, which
// fill it by position. In compressed formats a zero means that the value varies or doesn't apply;
// 'ima4' is an exception, with fixed packets of 68 bytes for 64 frames of one channel.
struct ExpectedAudio {
  const char* format;
  uint32_t flags, bytesPerPacket, framesPerPacket, bytesPerFrame, channels, bits;
  double sampleRate;
};

// An empty expectation means that the format must be refused. The assertions return from this
// helper alone, so the calling test goes on with its next check.
void expectAudio(const FormatDescription::Ptr& description, const std::optional<ExpectedAudio>& expected) {
  if (!expected) {
    EXPECT_EQ(description, nullptr);
    return;
  }
  ASSERT_NE(description, nullptr);
  ASSERT_TRUE(description->audioStreamBasicDescription());
  const AudioStreamBasicDescription& asbd = *description->audioStreamBasicDescription();
  EXPECT_EQ(description->mediaType(), kMediaTypeAudio);
  EXPECT_EQ(fourCCString(asbd.mFormatID), expected->format);
  EXPECT_EQ(asbd.mFormatFlags, expected->flags);
  EXPECT_EQ(asbd.mBytesPerPacket, expected->bytesPerPacket);
  EXPECT_EQ(asbd.mFramesPerPacket, expected->framesPerPacket);
  EXPECT_EQ(asbd.mBytesPerFrame, expected->bytesPerFrame);
  EXPECT_EQ(asbd.mChannelsPerFrame, expected->channels);
  EXPECT_EQ(asbd.mBitsPerChannel, expected->bits);
  EXPECT_EQ(asbd.mSampleRate, expected->sampleRate);
}

// Little-endian samples are marked by the absence of the big-endian flag, so the two constants
// differ in that one flag.
constexpr uint32_t kSignedPacked = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
constexpr uint32_t kSignedBigPacked = kSignedPacked | kAudioFormatFlagIsBigEndian;

}  // namespace

TEST(MovieFormatDescriptionsTest, DescribesTheAudioOfGeneratedFiles) {
  struct Case {
    const char* file;
    int32_t assetType;
    std::optional<ExpectedAudio> expected;
    bool readsPacket;
  };
  // For PCM a packet is one frame, so its size is channels times bytes per sample: two channels of
  // 16 bits in pal.dv make 4 bytes. Compressed rows instead give the samples per packet, such as
  // 1152 for MPEG layers 2 and 3 and 1536 for AC-3. The packet is read for AC-3 and for the PCM of
  // lpcm.vob, whose details are taken from the data.
  const Case cases[] = {
      {"prores_hq.mov", kQuickTime, ExpectedAudio{"lpcm", kSignedPacked, 2, 1, 2, 1, 16, 48000}, false},
      // FFmpeg reports this 'in24' track as 24-bit little-endian (its 'enda' atom says so).
      {"h264_df.mov", kQuickTime, ExpectedAudio{"lpcm", kSignedPacked, 3, 1, 3, 1, 24, 48000}, false},
      {"pal.dv", kDV, ExpectedAudio{"lpcm", kSignedPacked, 4, 1, 4, 2, 16, 48000}, false},
      {"mpeg2.ts", kMPEG, ExpectedAudio{".mp2", 0, 0, 1152, 0, 1, 0, 48000}, false},
      {"h264_ac3.ts", kMPEG, ExpectedAudio{"ac-3", 0, 0, 1536, 0, 1, 0, 48000}, true},
      {"ac3_448.ts", kMPEG, std::nullopt, true},
      {"lpcm.vob", kMPEG, ExpectedAudio{"lpcm", kSignedBigPacked, 4, 1, 4, 2, 16, 48000}, true},
      {"mp4v_mp3.avi", kAVI, ExpectedAudio{".mp3", 0, 0, 1152, 0, 1, 0, 48000}, false},
      {"ima4.mov", kQuickTime, ExpectedAudio{"ima4", 0, 68, 64, 0, 1, 0, 48000}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MovieFile file(c.file);
    AVStream* stream = file.stream(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(stream, nullptr);
    expectAudio(VNKMovieFormatDescriptions::createAudioFormatDescriptionFromAudioStream(
                    c.assetType, *stream, file.firstPacketOf(stream), c.file),
                c.expected);
    EXPECT_EQ(file.packetReads, c.readsPacket ? 1 : 0);
  }
}

TEST(MovieFormatDescriptionsTest, QuickTimePCMUnderAnUnknownTagIsRefusedAndLogged) {
  struct Case {
    int32_t assetType;
    AVCodecID codecID;
    uint32_t tag;
    bool described;
  };
  // In QuickTime the tag has to suit the codec: little-endian 16-bit samples pass as 'sowt', as
  // 'lpcm' or without a tag, but not as 'twos', which stands for big-endian samples. The last two
  // rows show that 'twos' is accepted with big-endian data, and that MXF doesn't apply the check.
  const Case cases[] = {
      {kQuickTime, AV_CODEC_ID_PCM_S16LE, ffmpegTag("sowt"), true},
      {kQuickTime, AV_CODEC_ID_PCM_S16LE, ffmpegTag("lpcm"), true},
      {kQuickTime, AV_CODEC_ID_PCM_S16LE, 0, true},
      {kQuickTime, AV_CODEC_ID_PCM_S16LE, ffmpegTag("twos"), false},
      {kMXF, AV_CODEC_ID_PCM_S16LE, ffmpegTag("twos"), true},
      {kQuickTime, AV_CODEC_ID_PCM_S16BE, ffmpegTag("twos"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.assetType << " " << c.codecID << " " << c.tag);
    // A new recorder for each case, so that a message from one row can't be mistaken for one of
    // the next.
    ScopedLogRecorder log;
    CraftedStream stream(AVMEDIA_TYPE_AUDIO, c.codecID, c.tag);
    stream.setAudio(48000, 2);
    stream.codec().bits_per_coded_sample = 16;
    PacketSource packets;
    const FormatDescription::Ptr description = describeAudio(c.assetType, stream, packets, "clip.mov");
    EXPECT_EQ(description != nullptr, c.described);
    using Shown = std::vector<std::pair<QString, int>>;
    if (c.described) {
      EXPECT_EQ(log.shown(), Shown{});
    } else {
      // The tag is logged as a decimal number and not as four letters: 'twos' appears as
      // 1936684916.
      EXPECT_EQ(log.shown(), (Shown{{QStringLiteral("clip.mov: Unknown audio format (%1)").arg(int(c.tag)), 0}}));
    }
  }
}

TEST(MovieFormatDescriptionsTest, PCMVariants) {
  struct Case {
    AVCodecID codecID;
    int bitsPerCodedSample;
    ExpectedAudio expected;
  };
  // Float samples must not carry the signed-integer flag, so this is built separately and not from
  // kSignedPacked.
  const uint32_t floatPacked = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
  // With two channels, a frame is twice the sample size: 24 bits give 2 × 3 = 6 bytes. The second
  // row leaves the coded bits at 0, and the depth must then follow from the codec ID. Unsigned
  // formats lack the signed flag, and µ-law and A-law have no flags at all although their sizes
  // are filled in.
  const Case cases[] = {
      {AV_CODEC_ID_PCM_S24LE, 24, {"lpcm", kSignedPacked, 6, 1, 6, 2, 24, 44100}},
      {AV_CODEC_ID_PCM_S24LE, 0, {"lpcm", kSignedPacked, 6, 1, 6, 2, 24, 44100}},
      {AV_CODEC_ID_PCM_S32BE, 32, {"lpcm", kSignedBigPacked, 8, 1, 8, 2, 32, 44100}},
      {AV_CODEC_ID_PCM_S8, 8, {"lpcm", kSignedPacked, 2, 1, 2, 2, 8, 44100}},
      {AV_CODEC_ID_PCM_U8, 8, {"lpcm", kAudioFormatFlagIsPacked, 2, 1, 2, 2, 8, 44100}},
      {AV_CODEC_ID_PCM_U16BE, 16,
       {"lpcm", kAudioFormatFlagIsPacked | kAudioFormatFlagIsBigEndian, 4, 1, 4, 2, 16, 44100}},
      {AV_CODEC_ID_PCM_F32LE, 32, {"lpcm", floatPacked, 8, 1, 8, 2, 32, 44100}},
      {AV_CODEC_ID_PCM_F64BE, 64, {"lpcm", floatPacked | kAudioFormatFlagIsBigEndian, 16, 1, 16, 2, 64, 44100}},
      {AV_CODEC_ID_PCM_MULAW, 8, {"ulaw", 0, 2, 1, 2, 2, 8, 44100}},
      {AV_CODEC_ID_PCM_ALAW, 8, {"alaw", 0, 2, 1, 2, 2, 8, 44100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << avcodec_get_name(c.codecID) << " " << c.bitsPerCodedSample);
    CraftedStream stream(AVMEDIA_TYPE_AUDIO, c.codecID);
    stream.setAudio(44100, 2);
    stream.codec().bits_per_coded_sample = c.bitsPerCodedSample;
    PacketSource packets;
    expectAudio(describeAudio(kAVI, stream, packets), c.expected);
  }
}

TEST(MovieFormatDescriptionsTest, PCMDVDIsDescribedOnlyAt16Bits) {
  struct Case {
    uint8_t header;
    std::optional<ExpectedAudio> expected;
  };
  // The low three bits of the header byte are the channel count less one, bits 4 and 5 select the
  // sample rate and the top two bits the depth. So 0x25 has channel code 5, or 6 channels, and
  // rate code 2, or 44100 Hz, which makes frames of 6 × 2 = 12 bytes. The upper two bits have to
  // be 0, which is 16 bits.
  const Case cases[] = {
      {0x07, ExpectedAudio{"lpcm", kSignedBigPacked, 16, 1, 16, 8, 16, 48000}},
      {0x01, ExpectedAudio{"lpcm", kSignedBigPacked, 4, 1, 4, 2, 16, 48000}},
      {0x10, ExpectedAudio{"lpcm", kSignedBigPacked, 2, 1, 2, 1, 16, 96000}},
      {0x25, ExpectedAudio{"lpcm", kSignedBigPacked, 12, 1, 12, 6, 16, 44100}},
      {0x31, ExpectedAudio{"lpcm", kSignedBigPacked, 4, 1, 4, 2, 16, 32000}},
      // 20, 24 and 28 bits are stored in grouped sample pairs.
      {0x41, std::nullopt},
      {0x81, std::nullopt},
      {0xC1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.header));
    CraftedStream stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_DVD);
    // The same rate and channel count are set for all headers, so results such as 96000 Hz or 8
    // channels can only come from the packet.
    stream.setAudio(48000, 2);
    PacketSource packets{QByteArray("\x0c") + char(c.header) + QByteArray(4, '\x80')};
    expectAudio(describeAudio(kMPEG, stream, packets), c.expected);
    EXPECT_EQ(packets.reads, 1);
  }
  // Neither a missing packet nor one of two bytes may be described, even though the second byte,
  // 0x01, is a header that is accepted above in a longer packet.
  for (const std::optional<QByteArray>& packet : {std::optional<QByteArray>(), std::optional<QByteArray>("\x0c\x01")}) {
    CraftedStream stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_DVD);
    stream.setAudio(48000, 2);
    PacketSource packets{packet};
    EXPECT_EQ(describeAudio(kMPEG, stream, packets), nullptr);
  }
}

namespace {

QByteArray ac3Frame(int rateCode, int sizeCode, uint8_t byte6) {
  // Byte 4 combines both codes, the rate in its top two bits and the frame size in the lower six:
  // rate 0 with size code 28 gives 0x1C. Byte 6 is left to the caller, since the channels are
  // derived from it.
  const char bytes[] = {0x0B, 0x77, 0x12, 0x34, char((rateCode << 6) | sizeCode), char(8 << 3), char(byte6), 0x00};
  return QByteArray(bytes, sizeof bytes);
}

}  // namespace

TEST(MovieFormatDescriptionsTest, AC3IsDescribedOnlyWith1536ByteFrames) {
  struct Case {
    const char* name;
    QByteArray packet;
    double sampleRate;  // 0: no description
  };
  // A frame holds 1536 samples, which last 32 ms at 48 kHz; at 384 kbit/s that is 12288 bits, or
  // 1536 bytes. At 32 kHz the frame lasts 48 ms, so 256 kbit/s reaches the same size. 448 kbit/s
  // at 48 kHz gives 1792 bytes and is refused. Size codes end at 37, and the seven-byte packet is
  // one byte shorter than the accepted ones.
  const Case cases[] = {
      {"48 kHz 384 kbit/s", ac3Frame(0, 28, 0x20), 48000},
      {"48 kHz 384 kbit/s, padded code", ac3Frame(0, 29, 0x20), 48000},
      {"48 kHz 448 kbit/s", ac3Frame(0, 30, 0x20), 0},
      {"32 kHz 256 kbit/s", ac3Frame(2, 24, 0x20), 32000},
      {"44.1 kHz 384 kbit/s", ac3Frame(1, 28, 0x20), 0},
      {"reserved rate", ac3Frame(3, 28, 0x20), 0},
      {"frame-size code 38", ac3Frame(0, 38, 0x20), 0},
      {"7 bytes", ac3Frame(0, 28, 0x20).left(7), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CraftedStream stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AC3);
    // These values disagree with the packets on purpose. The description must take the rate from
    // the frame, and the single channel from coding mode 1 in byte 6, 0x20.
    stream.setAudio(44100, 6);
    PacketSource packets{c.packet};
    const FormatDescription::Ptr description = describeAudio(kMPEG, stream, packets);
    if (c.sampleRate == 0) {
      EXPECT_EQ(description, nullptr);
      continue;
    }
    expectAudio(description, ExpectedAudio{"ac-3", 0, 0, 1536, 0, 1, 0, c.sampleRate});
  }
}

TEST(MovieFormatDescriptionsTest, AC3ChannelsByCodingModeAndLFE) {
  struct Case {
    int mode;
    int lfeBit;
    // Set to ones where the mode has such fields, so that code testing a fixed bit for the LFE
    // channel would count one too many.
    uint8_t otherBits;  // mixing levels and surround mode, which are not the LFE bit
    uint32_t channels;
  };
  // The LFE bit follows fields whose presence depends on the mode, so its position moves between
  // bits 4, 2 and 0. In mode 7 byte 6 is 0xE0 | 0x1E = 0xFE without LFE, giving 5 channels, and
  // 0xFF with it, giving 6.
  const Case cases[] = {{0, 4, 0x00, 2}, {1, 4, 0x00, 1}, {2, 2, 0x18, 2}, {3, 2, 0x18, 3},
                        {4, 2, 0x18, 3}, {5, 0, 0x1E, 4}, {6, 2, 0x18, 4}, {7, 0, 0x1E, 5}};
  for (const Case& c : cases) {
    for (bool lfe : {false, true}) {
      SCOPED_TRACE(testing::Message() << "mode " << c.mode << " lfe " << lfe);
      const uint8_t byte6 = uint8_t((c.mode << 5) | c.otherBits | (lfe ? 1 << c.lfeBit : 0));
      CraftedStream stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AC3);
      stream.setAudio(48000, 2);
      PacketSource packets{ac3Frame(0, 28, byte6)};
      const FormatDescription::Ptr description = describeAudio(kMPEG, stream, packets);
      ASSERT_NE(description, nullptr);
      EXPECT_EQ(description->audioStreamBasicDescription()->mChannelsPerFrame, c.channels + (lfe ? 1 : 0));
    }
  }
}

TEST(MovieFormatDescriptionsTest, CompressedAudioCookiesAndRefusals) {
  struct Case {
    const char* name;
    AVCodecID codecID;
    QByteArray extraData;
    int sampleRate;
    bool described;
    QByteArray cookie;
  };
  // For AAC the first four bytes of the extra data are skipped, so seven bytes leave a cookie of
  // three, and a two-byte config leaves an empty one without the stream being refused. ALAC keeps
  // its extra data whole. A sample rate of 0 leads to refusal even for MP3, which is otherwise
  // supported, and planar PCM is refused where the interleaved form is accepted.
  const Case cases[] = {
      {"AAC with a long config", AV_CODEC_ID_AAC, QByteArray("\x00\x00\x00\x01\x11\x90\x56", 7), 48000, true,
       QByteArray("\x11\x90\x56", 3)},
      {"AAC with a short config", AV_CODEC_ID_AAC, QByteArray("\x11\x90", 2), 48000, true, {}},
      {"ALAC", AV_CODEC_ID_ALAC, QByteArray("\x00\x00\x00\x24" "alac", 8), 48000, true,
       QByteArray("\x00\x00\x00\x24" "alac", 8)},
      {"no sample rate", AV_CODEC_ID_MP3, {}, 0, false, {}},
      {"Opus", AV_CODEC_ID_OPUS, {}, 48000, false, {}},
      {"planar PCM", AV_CODEC_ID_PCM_S16LE_PLANAR, {}, 48000, false, {}},
      {"PCM S16LE in an unknown container", AV_CODEC_ID_PCM_S16LE, {}, 48000, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CraftedStream stream(AVMEDIA_TYPE_AUDIO, c.codecID);
    stream.setAudio(c.sampleRate, 2);
    if (!c.extraData.isEmpty()) stream.setExtraData(c.extraData);
    PacketSource packets;
    const FormatDescription::Ptr description = describeAudio(kMXF, stream, packets);
    // An assertion and not an expectation, so a wrong outcome ends the test before a cookie is
    // compared.
    ASSERT_EQ(description != nullptr, c.described);
    if (description) {
      EXPECT_EQ(description->magicCookie(), c.cookie);
    }
    EXPECT_EQ(packets.reads, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Timecode.

TEST(MovieFormatDescriptionsTest, DescribesTheTimecodeTracksOfGeneratedFiles) {
  struct Case {
    const char* file;
    uint32_t frameQuanta;
    bool dropFrame;
    MediaTime frameDuration;
  };
  // The quanta are the whole number of frames counted per second, whereas the duration is exact:
  // 30 frames are counted for video at 30000/1001, each lasting 1001/30000 s. The drop-frame flag
  // marks the two tracks where the count and real time drift apart.
  const Case cases[] = {
      {"prores_hq.mov", 25, false, MediaTime::make(1, 25)},
      {"h264_df.mov", 30, true, MediaTime::make(1001, 30000)},
      {"tc5994df.mov", 60, true, MediaTime::make(1001, 60000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MovieFile file(c.file);
    // libavformat presents a QuickTime timecode track as a data stream; the first one in the file
    // is taken.
    const AVStream* timeCode = file.stream(AVMEDIA_TYPE_DATA);
    const AVStream* video = file.stream(AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(timeCode && video);
    const FormatDescription::Ptr description =
        VNKMovieFormatDescriptions::createTimeCodeFormatDescriptionFromTimeCodeStream(*timeCode, video);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->mediaType(), kMediaTypeTimeCode);
    EXPECT_EQ(description->mediaSubType(), kTimeCodeFormatType_TimeCode32);
    EXPECT_EQ(description->frameQuanta(), c.frameQuanta);
    EXPECT_EQ((description->timeCodeFlags() & TimeCodeFormatDescription::kFlagDropFrame) != 0, c.dropFrame);
    EXPECT_EQ(description->frameDuration(), c.frameDuration) << description->frameDuration().debugString();

    // Without a video stream there is nothing to take the exact frame duration from, so it has to
    // be invalid rather than guessed from the quanta. The quanta themselves come from the timecode
    // stream and must not change.
    const FormatDescription::Ptr alone =
        VNKMovieFormatDescriptions::createTimeCodeFormatDescriptionFromTimeCodeStream(*timeCode, nullptr);
    ASSERT_NE(alone, nullptr);
    EXPECT_FALSE(alone->frameDuration().isValid());
    EXPECT_EQ(alone->frameQuanta(), c.frameQuanta);

    // A stream that is no timecode track must be refused, even when a valid video stream comes
    // with it.
    EXPECT_EQ(VNKMovieFormatDescriptions::createTimeCodeFormatDescriptionFromTimeCodeStream(*video, video), nullptr);
  }
}
