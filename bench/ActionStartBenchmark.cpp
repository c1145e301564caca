// Action start: from the monotonic clock read just before a run to the first instruction of the
// script's main, for a tiny recorder program run as an action script (through the actions
// controller) and started with posix_spawn directly (the peer: the same argv, standard input from
// /dev/null, standard output to /dev/null, standard error to a pipe read to its end, waitpid).
// The two take turns; medians over the runs. A row per resident size: a block of memory touched
// first, as a running program holds (process creation that copies the address space grows with it).
//
// usage: bench_action_start RECORDER [RUNS] [RESIDENT_MB,...]
#include "ActionsController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

long long monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

long long recordedNanoseconds(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  return file.readAll().trimmed().toLongLong();
}

// posix_spawn as a careful caller does it; false when the child could not be run.
bool spawnDirectly(const QByteArray& program, const QByteArray& argument) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int errors[2];
  if (pipe2(errors, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(argument.constData()), nullptr};
  pid_t pid = 0;
  const int started = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(errors[1]);
  char buffer[4096];
  while (started == 0 && read(errors[0], buffer, sizeof buffer) > 0) {
  }
  close(errors[0]);
  if (started != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<long long> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : double(values[values.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_action_start RECORDER [RUNS] [RESIDENT_MB]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
  std::vector<std::size_t> residentSizes;
  for (const QString& size : QString::fromLocal8Bit(argc > 3 ? argv[3] : "0").split(u',', Qt::SkipEmptyParts)) {
    residentSizes.push_back(std::size_t(std::max(0, size.toInt())) << 20);
  }

  QTemporaryDir folder;
  const QString actions = folder.filePath("Actions");
  QDir().mkpath(actions);
  const QString script = QDir(actions).filePath("Recorder");
  if (!QFile::copy(QString::fromLocal8Bit(argv[1]), script)) {
    std::fprintf(stderr, "bench_action_start: cannot copy %s\n", argv[1]);
    return 1;
  }
  QFile(script).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString output = folder.filePath("time");
  ActionsController controller(actions, [](const QString&, int, bool) {});
  controller.loadActions();

  std::printf("%-44s %10s %12s %8s %7s %4s\n", "action start, median of runs (us)", "ours", "posix_spawn", "x peer",
              "aim", "met");
  for (const std::size_t residentBytes : residentSizes) {
    std::vector<char> resident(residentBytes);
    for (std::size_t at = 0; at < resident.size(); at += 4096) resident[at] = char(at);
    std::vector<long long> ours, peer;
    const auto runOurs = [&]() -> long long {
      QFile::remove(output);
      ActionRunOutcome outcome;
      const long long before = monotonicNanoseconds();
      if (!controller.executeActionWithName("Recorder", output, &outcome) || outcome.kind != ActionRunOutcome::Kind::Ok) {
        std::fprintf(stderr, "bench_action_start: the action did not run (%s)\n", outcome.text().toUtf8().constData());
        return -1;
      }
      return recordedNanoseconds(output) - before;
    };
    const auto runPeer = [&]() -> long long {
      QFile::remove(output);
      const long long before = monotonicNanoseconds();
      if (!spawnDirectly(QFile::encodeName(script), QFile::encodeName(output))) {
        std::fprintf(stderr, "bench_action_start: posix_spawn did not run the recorder\n");
        return -1;
      }
      return recordedNanoseconds(output) - before;
    };
    // Five turns of warm-up; the side that goes first changes every turn.
    for (int run = -5; run < runs; ++run) {
      long long oursStart = 0, peerStart = 0;
      if (run % 2 == 0) {
        oursStart = runOurs();
        peerStart = runPeer();
      } else {
        peerStart = runPeer();
        oursStart = runOurs();
      }
      if (oursStart < 0 || peerStart < 0) return 1;
      if (run < 0) continue;
      ours.push_back(oursStart);
      peer.push_back(peerStart);
    }
    const double a = median(ours) / 1000.0, b = median(peer) / 1000.0;
    char label[64];
    std::snprintf(label, sizeof label, "%d runs, %zu MB resident", runs, residentBytes >> 20);
    std::printf("%-44s %10.1f %12.1f %8.2f %7s %4s\n", label, a, b, a / b, "<= 1.5", a / b <= 1.5 ? "yes" : "NO");
  }
  return 0;
}
