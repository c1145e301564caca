#pragma once

// Running caldrane-probe and the ffmpeg tools for the probe tests, and reading what they print.

#include "TestSupport.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <vector>

namespace ProbeTestSupport {

using TestSupport::mediaFixture;
using TestSupport::ProgramRun;

// Runs `program` (no shell) to its end; a run that does not end in time fails the test.
ProgramRun run(const QString& program, const QStringList& arguments,
               std::chrono::milliseconds timeout = std::chrono::minutes(10));

// Runs caldrane-probe with `arguments`, likewise.
ProgramRun runProbe(const QStringList& arguments, std::chrono::milliseconds timeout = std::chrono::minutes(10));

// The JSON object a run printed; a test failure when it printed something else.
QJsonObject jsonOf(const ProgramRun& run);
// The JSON objects a run printed, one a line; a test failure for a line that is not one.
std::vector<QJsonObject> jsonLinesOf(const ProgramRun& run);

// ffprobe's report of the streams and the format of `file`, with `extra` options (-show_packets).
QJsonObject ffprobe(const QString& file, const QStringList& extra = {});

// The first stream of `type` ("video", "audio") in an ffprobe report that is not an attached picture.
QJsonObject firstStream(const QJsonObject& report, const QString& type);

}  // namespace ProbeTestSupport
