#pragma once

#include "FourCC.h"
#include "PlaylistItem.h"
#include "SoftwareOutputOptions.h"
#include "VNKAssetReader.h"
#include "VNKDisplayMode.h"

class PixelBuffer;
class PlaylistDocument;
class VNKLiveSource;
class VNKVideoOutput;

#include <QJsonObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Each sub-command takes its own arguments and returns the process exit code.
int runTimecodeCommand(const QStringList& arguments, FILE* out, FILE* err);
int runModesCommand(const QStringList& arguments, FILE* out, FILE* err);
int runInfoCommand(const QStringList& arguments, FILE* out, FILE* err);
int runSamplesCommand(const QStringList& arguments, FILE* out, FILE* err);
int runDecodeCommand(const QStringList& arguments, FILE* out, FILE* err);
int runThumbnailCommand(const QStringList& arguments, FILE* out, FILE* err);
int runAudioCommand(const QStringList& arguments, FILE* out, FILE* err);
int runPlayCommand(const QStringList& arguments, FILE* out, FILE* err);
int runSessionCommand(const QStringList& arguments, FILE* out, FILE* err);
int runPlaylistCommand(const QStringList& arguments, FILE* out, FILE* err);
int runScanCommand(const QStringList& arguments, FILE* out, FILE* err);
int runPlayerCommand(const QStringList& arguments, FILE* out, FILE* err);
int runValidateCommand(const QStringList& arguments, FILE* out, FILE* err);
int runAddCommand(const QStringList& arguments, FILE* out, FILE* err);
int runFindCommand(const QStringList& arguments, FILE* out, FILE* err);
int runPreviewCommand(const QStringList& arguments, FILE* out, FILE* err);
int runInspectCommand(const QStringList& arguments, FILE* out, FILE* err);
// declare: logos
int runLogosCommand(const QStringList& arguments, FILE* out, FILE* err);
// declare: prefs
int runPrefsCommand(const QStringList& arguments, FILE* out, FILE* err);
// declare: switcher
int runSwitcherCommand(const QStringList& arguments, FILE* out, FILE* err);
// declare: gpi
int runGpiCommand(const QStringList& arguments, FILE* out, FILE* err);
// declare: tcp
int runTcpCommand(const QStringList& arguments, FILE* out, FILE* err);
// declare: midi
int runMidiCommand(const QStringList& arguments, FILE* out, FILE* err);
// declare: sharefeed-client
int runSharefeedClientCommand(const QStringList& arguments, FILE* out, FILE* err);
// declare: version-check
int runVersionCheckCommand(const QStringList& arguments, FILE* out, FILE* err);

// Arguments. '2vuy', 'v210', 'BGRA', 'ARGB' or 'RGBA' by name; WxH with both above 0.
std::optional<uint32_t> pixelFormatNamed(const QString& name);
std::optional<QSize> sizeNamed(const QString& text);
// The display mode of the table with that name, or null.
VNKDisplayMode::ConstPtr displayModeNamed(const QString& name);
// The output options of the sub-commands that play on the software output: the output's display
// mode (--mode NAME; validate's --output-mode NAME) and, for play and player, --format NAME,
// --channels N (1 to 64), --frames K (above 0: the output frames to run for), --free-run and
// --framelog FILE.
struct OutputOptions {
  QString modeName;
  SoftwareOutputOptions output;
  long long frames = 0;  // no limit
};
// Which of them a sub-command takes.
struct OutputOptionSet {
  const char* modeOption = "--mode";
  bool playout = true;  // the options beside the mode
};
// Whether arguments[i] is one of `set`'s options; moves `i` onto its value. A missing or bad value
// leaves its problem in `problem` ("--mode needs a value", "unknown format 'yuv9'", "bad channels
// '0'", "bad frame count '0'"), which is empty otherwise.
bool takeOutputOption(const QStringList& arguments, qsizetype& i, const OutputOptionSet& set, OutputOptions& options,
                      QString* problem);
// The display mode `options` name, or null with the problem: "give the output's mode with --mode
// NAME" when none is named, "unknown mode 'NAME'" for a name not in the table.
VNKDisplayMode::ConstPtr outputDisplayMode(const OutputOptions& options, const OutputOptionSet& set, QString* problem);
// The picture options decode and session share: --format NAME, --size WxH, --frames N (above 0).
struct PictureOptions {
  uint32_t format = fourCC("2vuy");
  std::optional<QSize> size;
  int frames = -1;  // every frame
};
// Whether arguments[i] is one of them; `ok` tells whether its value was good. Moves `i` onto the
// value.
bool takePictureOption(const QStringList& arguments, int& i, PictureOptions& options, bool& ok);
// "PREFIX: PROBLEM" on `err`; answers the exit code of a bad command line, 2.
int refuseArguments(FILE* err, const char* prefix, const QString& problem);

// Files. False after "no such file: PATH" on `err` when nothing is at `file`.
bool fileIsThere(const QString& file, FILE* err);
// Why `reader` did not validate, as a short sentence ("not a movie: format not supported", "no
// video track"); for no reader at all, that none takes the file.
QString readerProblem(const VNKAssetReader* reader);
// "PREFIX: cannot read FILE: REASON" on `err`.
void printCannotRead(FILE* err, const char* prefix, const QString& file, const QString& reason);
// Loads the reader's information; false when that did not end within a minute. The load may end
// later: it touches nothing of the caller's.
bool loadReaderInformation(const VNKAssetReader::Ptr& reader);
// A reader for the file with its information loaded, or null after one line on `err`: "no such
// file: FILE", or "PREFIX: cannot read FILE: REASON".
VNKAssetReader::Ptr openLoadedReader(const QString& file, const char* prefix, FILE* err);

// Reading. In and out points into times, then the reader set at its start.
void prepareReading(VNKAssetReader& reader);
// Hands every sample to `take` with its track, to the reader's end; false after a line on `err`
// when the reader stops giving samples before its end.
bool readEverySample(VNKAssetReader& reader, const char* prefix, FILE* err,
                     const std::function<void(const SampleBuffer::Ptr&, int32_t)>& take);

// Live items: live:SOURCE[@MODE][=SECONDS], a live source of that name on the software device's
// test-signal input at display mode MODE (the output's when left out), for SECONDS (the engine's
// default duration when left out).
struct LiveArgument {
  QString source;
  QString modeName;  // empty for the output's
  std::optional<double> seconds;
};
bool isLiveArgument(const QString& argument);
// The live item, or none with the problem with it.
std::optional<LiveArgument> parseLiveArgument(const QString& argument, QString* problem);

// The live sources a run's live items name, made on the test-signal input, capturing, and listed
// in the shared list of sources; taken out of the list and stopped at destruction.
class ProbeLiveSources {
 public:
  ProbeLiveSources() = default;
  ~ProbeLiveSources();
  ProbeLiveSources(const ProbeLiveSources&) = delete;
  ProbeLiveSources& operator=(const ProbeLiveSources&) = delete;
  // One source for all the items (the test-signal input captures once): they must name the same
  // source at the same mode. False after a line "PREFIX: …" on `err`.
  bool prepare(const std::vector<LiveArgument>& items, const VNKDisplayMode& outputMode, uint32_t bufferFormat,
               const char* prefix, FILE* err);
  std::shared_ptr<VNKLiveSource> source() const { return source_; }

 private:
  std::shared_ptr<VNKLiveSource> source_;
};

// The test signal's frame numbers read off the pictures an output was given, in order; each run of
// consecutive frames that carry one is printed as
//   live pictures N numbers FIRST-LAST repeated R skipped S
// where R counts pictures that show the number before them again and S the numbers jumped over.
class LivePictureLog {
 public:
  // On the output's thread.
  void record(const PixelBuffer* picture);
  void print(FILE* out) const;

 private:
  std::vector<std::optional<uint32_t>> numbers_;
};

// Playlist items. One ITEM argument: PATH[@IN:OUT][#MODE][!STATUS] or =SECONDS[#MODE][!STATUS].
struct ItemArgument {
  QString path;        // empty for an item of a given duration without a file
  double seconds = 0;  // that duration
  std::optional<double> inPoint;
  std::optional<double> outPoint;
  std::optional<int32_t> mode;
  std::optional<int32_t> status;
};
// A finite number; seconds: a finite number of at least 0.
std::optional<double> finiteNumber(const QString& text);
std::optional<double> secondsNamed(const QString& text);
// The item, or none with the problem with it.
std::optional<ItemArgument> parseItemArgument(const QString& argument, QString* problem);
// The item as validation would leave it: a file's duration from its reader, valid when readable
// (an unreadable file is named on `err` under PREFIX and stays invalid), offline when missing;
// then the argument's mode and status.
PlaylistItem::Ptr makePlaylistItem(const ItemArgument& argument, const char* prefix, FILE* err);
// A playlist document as `playlist` prints it, as one JSON object: its start times, the items its
// rules choose and the item at each position; with `storedFields`, as `playlist --read` prints it
// (what a playlist file stores of each item, the format read).
QJsonObject playlistDocumentReport(const PlaylistDocument& document, const std::vector<double>& positions,
                                   bool storedFields);
// The item's in and out points, as the argument gives them.
void applyEditPoints(const ItemArgument& argument, PlaylistItem& item);
