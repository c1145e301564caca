// caldrane-switcher: the loopback switcher as a command, for rehearsal and for peer checks.

#include "LoopbackSwitcher.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The defaults quoted here are plain text: 9910 is set in main and the 8 inputs come from
// LoopbackSwitcherOptions, so changing either means editing this text as well.
const char* const kUsage =
    "usage: caldrane-switcher [--port N] [--inputs K] [--audio classic|fairlight] [--loss P]\n"
    "                         [--duplicate P] [--reorder P] [--seed S] [--bind 127.0.0.1]\n"
    "A loopback video switcher on 127.0.0.1 speaking the switcher's UDP protocol.\n"
    "  --port N       UDP port (default 9910; 0 picks a free one)\n"
    "  --inputs K     external inputs \"Camera 1\"..\"Camera K\" (default 8)\n"
    "  --audio        classic (default) or fairlight audio mixer\n"
    "  --loss P       drop each packet with probability P, both directions (default 0)\n"
    "  --duplicate P  send each packet twice with probability P, both directions\n"
    "  --reorder P    hold a packet back behind the next with probability P, both directions\n"
    "  --seed S       seed of these faults (default 1)\n"
    "  --bind A       only 127.0.0.1 is accepted\n"
    "Prints \"listening PORT\" once ready, then one line per change:\n"
    "  program N, preview N        the new source id\n"
    "  transition POS              the handle position, 0..10000 (10000 = complete)\n"
    "Runs at 25 frames a second until SIGINT or SIGTERM.\n";

// The whole argument must be one decimal number within low..high, both ends included: for
// 0..65535, "9910" passes while "99x", "" and "70000" fail. On failure `out` keeps its old value.
bool parseNumber(const char* text, long low, long high, long& out) {
  char* end = nullptr;
  // strtol reports overflow through errno and never clears it, so an older error would make a good
  // number fail.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return false;
  out = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  switcher::LoopbackSwitcherOptions options;
  options.port = 9910;
  // Nothing here calls stepFrame(), so without the real-time clock a transition would never
  // advance.
  options.realTimeFrameClock = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Null when the option comes last. Its branch then fails and control falls to the bad-argument
    // message, as it does for a number out of range.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    long number = 0;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--port" && value && parseNumber(value, 0, 65535, number)) {
      options.port = uint16_t(number);
    } else if (arg == "--inputs" && value && parseNumber(value, 1, 40, number)) {
      options.inputs = int(number);
    } else if (arg == "--audio" && value && (std::strcmp(value, "classic") == 0 || std::strcmp(value, "fairlight") == 0)) {
      options.audio = std::strcmp(value, "classic") == 0 ? switcher::AudioProfile::Classic : switcher::AudioProfile::Fairlight;
    } else if ((arg == "--loss" || arg == "--duplicate" || arg == "--reorder") && value) {
      char* end = nullptr;
      const double p = std::strtod(value, &end);
      // The range test is negated so that NaN, which strtod reads from "nan", is refused too.
      if (end == value || *end != '\0' || !(p >= 0 && p <= 1)) {
        std::fprintf(stderr, "caldrane-switcher: %s takes a probability from 0 to 1\n", arg.c_str());
        return 2;
      }
      (arg == "--loss" ? options.impairments.loss : arg == "--duplicate" ? options.impairments.duplicate
                                                                         : options.impairments.reorder) = p;
    } else if (arg == "--seed" && value && parseNumber(value, 0, 0x7FFFFFFF, number)) {
      options.impairments.seed = uint32_t(number);
    } else if (arg == "--bind" && value) {
      if (std::strcmp(value, "127.0.0.1") != 0) {
        std::fprintf(stderr, "caldrane-switcher: refusing to listen on %s: only 127.0.0.1\n", value);
        return 2;
      }
    } else {
      std::fprintf(stderr, "caldrane-switcher: bad argument '%s'\n%s", arg.c_str(), kUsage);
      return 2;
    }
    // Skips the value just used. Every branch that gets this far took one, since --help returns.
    ++i;
  }

  // The signals are taken by sigwait below, on this thread only.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // New threads inherit the signal mask, so this must come before start() creates the switcher's
  // thread. Otherwise a signal could be delivered there and end the process before stop() runs.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  options.onChange = [](const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    // Stdout is block-buffered when it goes to a pipe, so a program reading it would see changes
    // late without the flush.
    std::fflush(stdout);
  };
  switcher::LoopbackSwitcher loopback(options);
  std::string error;
  if (!loopback.start(&error)) {
    std::fprintf(stderr, "caldrane-switcher: %s\n", error.c_str());
    return 1;
  }
  // The port is read back from the switcher because --port 0 leaves the choice to start().
  std::fprintf(stdout, "listening %u\n", unsigned(loopback.port()));
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  loopback.stop();
  return 0;
}
