/*
 * Runs programs for the tests and turns what they print into Qt JSON objects. Both runProbe and
 * ffprobe go through run, and jsonOf or jsonLinesOf then parses the output. Problems are recorded
 * with EXPECT, so a helper still returns and its caller goes on, perhaps with an empty object.
 * Exit codes are left to the caller.
 */
#include "ProbeTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace ProbeTestSupport {

ProgramRun run(const QString& program, const QStringList& arguments, std::chrono::milliseconds timeout) {
  ProgramRun result = TestSupport::runProgram(program, arguments, timeout);
  EXPECT_TRUE(result.finished) << program.toStdString() << " " << arguments.join(' ').toStdString()
                               << " did not end: " << result.err.toStdString();
  return result;
}

ProgramRun runProbe(const QStringList& arguments, std::chrono::milliseconds timeout) {
  return run(CALDRANE_PROBE_PATH, arguments, timeout);
}

QJsonObject jsonOf(const ProgramRun& run) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << ": " << run.out.toStdString();
  return document.object();
}

std::vector<QJsonObject> jsonLinesOf(const ProgramRun& run) {
  std::vector<QJsonObject> lines;
  // Output that ends in a newline splits into a last empty piece, so "{}\n{}\n" gives three pieces
  // and two objects.
  for (const QByteArray& line : run.out.split('\n')) {
    if (line.isEmpty()) continue;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    // A line that does not parse still adds an empty object, which keeps later indexes in step.
    lines.push_back(document.object());
  }
  return lines;
}

QJsonObject ffprobe(const QString& file, const QStringList& extra) {
  return jsonOf(run("ffprobe", QStringList{"-v", "error", "-of", "json", "-show_streams", "-show_format"} + extra +
                                   QStringList{file}));
}

QJsonObject firstStream(const QJsonObject& report, const QString& type) {
  for (const QJsonValue& value : report["streams"].toArray()) {
    const QJsonObject stream = value.toObject();
    const bool attachedPicture = stream["disposition"].toObject()["attached_pic"].toInt() == 1;
    if (stream["codec_type"].toString() == type && !attachedPicture) return stream;
  }
  return {};
}

}  // namespace ProbeTestSupport
