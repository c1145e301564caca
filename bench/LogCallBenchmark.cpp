// Cost of a technical-log call on the calling thread (the output device's frame thread logs too),
// against the peer a log without a queue would be: opening, appending and closing on the caller.
#include "UserDefaults.h"
#include "VNKLogController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct NullDelegate : VNKLogControllerDelegate {};

QTemporaryDir& folder() {
  static QTemporaryDir dir;
  return dir;
}

struct LogFixture {
  UserDefaults defaults;
  NullDelegate delegate;
  std::unique_ptr<VNKLogController> log;
  LogFixture() {
    defaults.registerDefaults({{"technicalLogFolderPath", folder().path()}});
    VNKLogController::Environment env;
    env.defaults = &defaults;
    env.console = [](const QString&) {};
    env.applicationPrefix = QString("bench ");
    log = std::make_unique<VNKLogController>(env);
    log->setLogDelegate(&delegate);
  }
};

void BM_LogCallDistinctMessages(benchmark::State& state) {
  LogFixture fixture;
  qint64 i = 0;
  for (auto _ : state) {
    fixture.log->logMessage(QStringLiteral("frame %1 late by 2 ms").arg(i++), 2, false);
  }
  fixture.log->waitUntilIdle();
}
BENCHMARK(BM_LogCallDistinctMessages)->Threads(1)->Threads(8)->UseRealTime();

void BM_LogCallRepeatedMessage(benchmark::State& state) {
  LogFixture fixture;
  fixture.log->setLogPrefix(QStringLiteral("repeat "));
  const QString message = QStringLiteral("input signal lost");
  for (auto _ : state) fixture.log->logMessage(message, 1, false);
  fixture.log->waitUntilIdle();
  QFile file(fixture.log->lastTechnicalLogFilePath());
  state.counters["fileBytes"] = double(file.size());
}
BENCHMARK(BM_LogCallRepeatedMessage)->UseRealTime();

// Peer: format the same line and append it to the file on the calling thread.
void BM_PeerAppendOnCaller(benchmark::State& state) {
  QByteArray path = QFile::encodeName(folder().path() + "/peer.log");
  qint64 i = 0;
  for (auto _ : state) {
    QByteArray line = QStringLiteral("\t2026-12-18\t10:00:00\tFriday\t\tframe %1 late by 2 ms\r\n").arg(i++).toUtf8();
    int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0664);
    benchmark::DoNotOptimize(::write(fd, line.constData(), size_t(line.size())));
    ::close(fd);
  }
}
BENCHMARK(BM_PeerAppendOnCaller)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
