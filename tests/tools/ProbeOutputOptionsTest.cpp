// The output options of the sub-commands that play on the software output: every one of them
// names a bad value in the same words, in one line "COMMAND: PROBLEM" on standard error, and exits
// with 2 before it plays anything.
#include <gtest/gtest.h>

#include <QStringList>

#include <ostream>
#include <string>
#include <vector>

#include "ProbeTestSupport.h"

using namespace ProbeTestSupport;

namespace {

// One faulty command line together with the complaint it must give.
struct OptionCase {
  const char* name;
  const char* command;
  QStringList arguments;  // "CLIP" stands for a movie of the media set
  std::string line;       // the first line on standard error
};

// Prints the case by its name alone in GoogleTest's messages. It has to stand in the namespace of
// OptionCase to be found.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class ProbeOutputOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ProbeOutputOptions, ABadOneIsNamedInOneLineAndExitsWithTwo) {
  const OptionCase& c = GetParam();
  QStringList arguments{c.command};
  // The fixture is looked up here and not in cases(), which runs while the tests are being
  // registered. The table carries only the word CLIP until a test really starts.
  for (const QString& argument : c.arguments) arguments << (argument == "CLIP" ? mediaFixture("play_b.mov") : argument);
  const ProgramRun run = runProbe(arguments);
  EXPECT_EQ(run.exitCode, 2);
  const QStringList lines = QString::fromUtf8(run.err).split('\n', Qt::SkipEmptyParts);
  // Must stop the test when standard error is empty, since front() needs an element.
  ASSERT_FALSE(lines.isEmpty());
  // Only the first line is compared, so the command may print more after it.
  EXPECT_EQ(lines.front(), QString::fromStdString(c.line));
  EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
}

// Thirteen cases run for play and again for player, which must complain in the same words; five
// more belong to validate.
std::vector<OptionCase> cases() {
  std::vector<OptionCase> all;
  for (const char* command : {"play", "player"}) {
    // The complaint starts with the command's own name, as in "play: bad channels '0'" and
    // "player: bad channels '0'".
    const std::string prefix = std::string(command) + ": ";
    const auto add = [&](const char* name, QStringList arguments, const std::string& problem) {
      all.push_back({name, command, std::move(arguments), prefix + problem});
    };
    // An option that lacks its value stands last here and in the cases like it. Anywhere else the
    // next argument would be there to be taken as the value.
    add("ModeWithoutValue", {"CLIP", "--mode"}, "--mode needs a value");
    add("NoMode", {"--free-run", "CLIP"}, "give the output's mode with --mode NAME");
    add("UnknownMode", {"--mode", "1080q 7", "CLIP"}, "unknown mode '1080q 7'");
    add("UnknownFormat", {"--mode", "1080i 50", "--format", "yuv9", "CLIP"}, "unknown format 'yuv9'");
    add("FormatWithoutValue", {"--mode", "1080i 50", "CLIP", "--format"}, "--format needs a value");
    add("NoChannels", {"--mode", "1080i 50", "--channels", "0", "CLIP"}, "bad channels '0'");
    // Together with "0" above, this checks both ends of the range: 0 and 65 channels are refused,
    // and the message repeats the value as it was typed.
    add("TooManyChannels", {"--mode", "1080i 50", "--channels", "65", "CLIP"}, "bad channels '65'");
    add("ChannelsInWords", {"--mode", "1080i 50", "--channels", "two", "CLIP"}, "bad channels 'two'");
    add("ChannelsWithoutValue", {"--mode", "1080i 50", "CLIP", "--channels"}, "--channels needs a value");
    add("ZeroFrames", {"--mode", "1080i 50", "--frames", "0", "CLIP"}, "bad frame count '0'");
    add("NegativeFrames", {"--mode", "1080i 50", "--frames", "-5", "CLIP"}, "bad frame count '-5'");
    add("FramesWithoutValue", {"--mode", "1080i 50", "CLIP", "--frames"}, "--frames needs a value");
    add("FrameLogWithoutValue", {"--mode", "1080i 50", "CLIP", "--framelog"}, "--framelog needs a value");
  }
  // validate takes the output's mode alone, under an option of its own.
  all.push_back({"ValidateModeWithoutValue", "validate", {"CLIP", "--output-mode"},
                 "validate: --output-mode needs a value"});
  // An empty name counts as no mode given, so the answer asks for the option and does not call the
  // mode unknown.
  all.push_back({"ValidateEmptyMode", "validate", {"--output-mode", "", "CLIP"},
                 "validate: give the output's mode with --output-mode NAME"});
  all.push_back({"ValidateUnknownMode", "validate", {"--output-mode", "1080q 7", "CLIP"},
                 "validate: unknown mode '1080q 7'"});
  all.push_back({"ValidateTakesNoFormat", "validate", {"--format", "BGRA", "CLIP"},
                 "validate: unknown option '--format'"});
  // The option that play and player require is unknown to validate, so its answer names the option
  // and not the mode, although "1080i 50" is a mode the cases above use.
  all.push_back({"ValidateTakesNoMode", "validate", {"--mode", "1080i 50", "CLIP"},
                 "validate: unknown option '--mode'"});
  return all;
}

// The command is part of the name because play and player share their case names and GoogleTest
// wants each name once: play_NoMode and player_NoMode.
INSTANTIATE_TEST_SUITE_P(Commands, ProbeOutputOptions, ::testing::ValuesIn(cases()), [](const auto& info) {
  return std::string(info.param.command) + "_" + info.param.name;
});

}  // namespace
