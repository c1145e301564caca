// Reading and writing a 2,000-item XML playlist, beside pugixml alone on the same file: a parse
// and a walk of every element, and a save of the parsed tree.
#include "PlaylistDocument.h"
#include "PlaylistItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace {

// Measures how fast the document class turns XML playlist bytes into items and back, with
// pugixml's own parse and save as the yardstick. The benchmarks all draw on one fixture, built on
// first use and then only read, so both parsers get identical bytes. Setup stays ahead of each
// timing loop, so building the fixture is not timed. The two reading benchmarks also report bytes
// per second.
constexpr int kItems = 2000;

struct Fixture {
  QTemporaryDir folder;
  QByteArray data;

  Fixture() {
    PlaylistDocument document;
    PlaylistDocument::Items items;
    for (int i = 0; i < kItems; ++i) {
      const QString path = folder.filePath(QStringLiteral("clip %1.mov").arg(i));
      QFile file(path);
      file.open(QIODevice::WriteOnly);
      file.close();
      // Access and modification times are both pinned to one fixed value, so the files' times do
      // not differ from run to run.
      const struct timespec times[2] = {{1718452800, 0}, {1718452800, 0}};
      utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
      auto item = PlaylistItem::createWithMediaFilePath(path);
      item->setValidationStatus(ValidationStatusValid);
      item->setVideoCodecDescription(QStringLiteral("Apple ProRes 422"));
      item->setAudioCodecDescription(QStringLiteral("Linear PCM"));
      item->setMediaFileDurationInSeconds(30.5 + i);
      item->setFramesPerSecond(25);
      item->setInPointInSeconds(1.5);
      item->setHasInPoint(true);
      item->setActions(QVariantList{QVariantMap{{"Action Name", "GPI"}, {"Action Time", 2.0}, {"Action Parameter", "1"}}});
      item->setAvailableAudioLanguages(QStringList{"eng", "fra"});
      // The fill byte wraps every 256 items, so item 256 gets the same bytes as item 0. The
      // thumbnails alone come to 2000 x 6000 = 12,000,000 bytes before encoding.
      item->setThumbnailData(QByteArray(6000, char(i)));
      item->setMetadata(QVariantMap{{"title", QStringLiteral("Clip %1").arg(i)}, {"track", i}, {"gain", 0.5}});
      items.push_back(item);
    }
    document.addClips(items);
    data = *document.dataOfType(QStringLiteral("XMLPlaylistDocument"), nullptr);
  }
};

// The static is made in the first call and lives until exit, so the temporary folder and its clips
// exist for the whole run.
Fixture& fixture() {
  static Fixture made;
  return made;
}

// pugixml hands its output over in pieces, so each write must append. A new writer per save starts
// empty.
class StringWriter : public pugi::xml_writer {
 public:
  void write(const void* data, std::size_t size) override { bytes.append(static_cast<const char*>(data), size); }
  std::string bytes;
};

// Counts the elements below the node, not the node itself: a root holding b and c, with d inside
// c, gives 4 when walked from the document. DoNotOptimize keeps the text and attribute reads from
// being dropped as unused.
std::size_t walk(const pugi::xml_node& node) {
  std::size_t count = 0;
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    ++count;
    benchmark::DoNotOptimize(child.text().get());
    for (const pugi::xml_attribute& attribute : child.attributes()) benchmark::DoNotOptimize(attribute.value());
    count += walk(child);
  }
  return count;
}

void BM_OurRead(benchmark::State& state) {
  const QByteArray& data = fixture().data;
  for (auto _ : state) {
    PlaylistDocument document;
    QString error;
    if (!document.readFromKLDV3Data(data, &error)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(document.playlistItemsCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}

// The document is filled once before the loop, so only serialising is timed.
void BM_OurWrite(benchmark::State& state) {
  PlaylistDocument document;
  QString error;
  document.readFromKLDV3Data(fixture().data, &error);
  for (auto _ : state) {
    const std::optional<QByteArray> data = document.dataOfType(QStringLiteral("XMLPlaylistDocument"), nullptr);
    benchmark::DoNotOptimize(data->size());
  }
}

void BM_PugiParseAndWalk(benchmark::State& state) {
  const QByteArray& data = fixture().data;
  for (auto _ : state) {
    pugi::xml_document document;
    // load_buffer parses a private copy, which leaves the shared bytes intact for the next pass.
    // The extra flag keeps whitespace-only text where it is an element's sole child.
    document.load_buffer(data.constData(), std::size_t(data.size()), pugi::parse_default | pugi::parse_ws_pcdata_single);
    benchmark::DoNotOptimize(walk(document));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}

void BM_PugiSave(benchmark::State& state) {
  const QByteArray& data = fixture().data;
  pugi::xml_document document;
  document.load_buffer(data.constData(), std::size_t(data.size()), pugi::parse_default | pugi::parse_ws_pcdata_single);
  for (auto _ : state) {
    StringWriter writer;
    document.save(writer, "    ", pugi::format_indent, pugi::encoding_utf8);
    benchmark::DoNotOptimize(writer.bytes.size());
  }
}

BENCHMARK(BM_OurRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PugiParseAndWalk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OurWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PugiSave)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Made before the benchmarks run, and so before the lazily built fixture creates the first
  // document.
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows, so anything left over is a mistyped option
  // and ends the run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
