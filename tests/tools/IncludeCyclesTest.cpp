// tools/check-include-cycles on small source trees written for each case.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>
#include <vector>

#include "ProbeTestSupport.h"

namespace {

using ProbeTestSupport::ProgramRun;

// The path is relative to the root of the written tree, and its folders are what the script looks
// for circles between.
struct SourceFile {
  const char* path;
  const char* text;
};

// An exit code of 0 means no circle and 1 means at least one. The texts are string literals, so
// keeping plain pointers to them is enough.
struct TreeCase {
  const char* name;
  std::vector<SourceFile> files;
  int exitCode;
  std::vector<const char*> printed;     // each appears in the output
  std::vector<const char*> notPrinted;  // none appears
};

// GoogleTest finds this by its name and argument type. Without it a failure would print the raw
// bytes of the struct.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

// Creates the parent folders of each file as needed and returns the root to give to the script.
// The checks are EXPECT because ASSERT works only in functions that return nothing. Each QFile
// closes at the end of its round, so the contents are on disk before the script starts.
QString writeTree(const std::vector<SourceFile>& files) {
  const QString root = TestSupport::makeTempDir(QStringLiteral("include-cycles"));
  for (const SourceFile& file : files) {
    const QString path = root + '/' + QString::fromUtf8(file.path);
    EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << path.toStdString();
    out.write(file.text);
  }
  return root;
}

ProgramRun check(const QStringList& arguments) {
  return ProbeTestSupport::run(QStringLiteral(CALDRANE_INCLUDE_CYCLES_SCRIPT), arguments, std::chrono::minutes(1));
}

class IncludeCyclesTest : public ::testing::TestWithParam<TreeCase> {};

// The script sees only the tree written for this case, so cases cannot affect each other.
TEST_P(IncludeCyclesTest, FindsTheCirclesOfTheTree) {
  const TreeCase& c = GetParam();
  const ProgramRun run = check({QStringLiteral("--verbose"), writeTree(c.files)});
  const std::string out = run.out.toStdString();
  // The exit code and the output mean nothing if the program did not finish, so the test ends
  // here.
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, c.exitCode) << out << run.err.toStdString();
  // The texts are searched for as substrings. Those that end in a line feed also fix the end of
  // the line, so a circle printed with an extra folder would not match.
  for (const char* text : c.printed) EXPECT_NE(out.find(text), std::string::npos) << text << " not in:\n" << out;
  for (const char* text : c.notPrinted) EXPECT_EQ(out.find(text), std::string::npos) << text << " in:\n" << out;
}

// Circles are counted between folders, not files. In "TwoFolders" no file leads back to itself,
// but core includes a header of sessions, which includes one of core, and that is a circle. A bare
// name may be found in another folder. The chain is printed from "engine" in "BetweenSubsystems"
// although a playlist file is listed first. The file count shows what was read: "WhatIsNotRead"
// writes eight files, and the two in build folders, the decoder header and the test header leave
// four.
const TreeCase kTrees[] = {
    {"OneWay",
     {{"engine/core/Engine.cpp", "#include \"Engine.h\"\n#include \"Item.h\"\n#include <QString>\n"},
      {"engine/core/Engine.h", "#pragma once\n"},
      {"engine/sessions/Item.h", "#pragma once\n#include \"Source.h\"\n"},
      {"engine/live/Source.h", "#pragma once\n"}},
     0,
     {"No include circles between folders (4 files)."},
     {"Include circle"}},
    {"TwoFolders",
     {{"engine/core/Engine.cpp", "#include \"Item.h\"\n"},
      {"engine/core/Status.h", "#pragma once\n"},
      {"engine/sessions/Item.h", "#pragma once\n\n  #  include \"Status.h\"\n"}},
     1,
     {"Include circle: engine/core -> engine/sessions -> engine/core\n",
      "  engine/core -> engine/sessions:\n    engine/core/Engine.cpp:1 -> \"Item.h\"\n",
      "  engine/sessions -> engine/core:\n    engine/sessions/Item.h:3 -> \"Status.h\"\n",
      "1 include circle(s) between folders."},
     {}},
    // A path below the including folder, as "rows/Row.h", names a file of that sub-folder.
    {"ThreeFoldersThroughAPath",
     {{"ui/Window.cpp", "#include \"rows/Row.h\"\n"},
      {"ui/Roles.h", "#pragma once\n"},
      {"ui/rows/Row.h", "#pragma once\n#include \"Model.h\"\n"},
      {"ui/table/Model.h", "#pragma once\n"},
      {"ui/table/Model.cpp", "#include \"Model.h\"\n#include \"Roles.h\"\n"}},
     1,
     {"Include circle: ui -> ui/rows -> ui/table -> ui\n", "    ui/Window.cpp:1 -> \"rows/Row.h\"\n",
      "    ui/table/Model.cpp:2 -> \"Roles.h\"\n"},
     {"ui/table -> ui/table", "Model.cpp:1"}},
    {"BetweenSubsystems",
     {{"playlist/Player.cpp", "#include \"Engine.h\"\n"},
      {"engine/Engine.h", "#pragma once\n"},
      {"engine/Engine.cpp", "#include \"Engine.h\"\n#include \"Player.h\"\n"},
      {"playlist/Player.h", "#pragma once\n"}},
     1,
     {"Include circle: engine -> playlist -> engine\n", "    engine/Engine.cpp:2 -> \"Player.h\"\n"},
     {}},
    // A name found beside the includer is that file, even when another folder has one too.
    {"SameFolderFirst",
     {{"engine/core/Engine.cpp", "#include \"Item.h\"\n"},
      {"engine/core/Keys.h", "#pragma once\n"},
      {"engine/sessions/Item.h", "#pragma once\n#include \"Keys.h\"\n"},
      {"engine/sessions/Keys.h", "#pragma once\n"}},
     0,
     {"No include circles"},
     {"ambiguous"}},
    {"AmbiguousNamesLeftOut",
     {{"engine/core/Engine.cpp", "#include \"Item.h\"\n"},
      {"engine/core/Keys.h", "#pragma once\n"},
      {"engine/live/Keys.h", "#pragma once\n"},
      {"engine/sessions/Item.h", "#pragma once\n#include \"Keys.h\"\n"}},
     0,
     {"ambiguous: engine/sessions/Item.h:2 \"Keys.h\" could be engine/core/Keys.h, engine/live/Keys.h; left out",
      "No include circles"},
     {}},
    // Build folders, tests, the vendored decoder library, angle-bracket includes and commented-out
    // lines are not read: each would close a circle through engine/.
    {"WhatIsNotRead",
     {{"engine/Engine.h", "#pragma once\n"},
      {"engine/Engine.cpp",
       "#include \"Engine.h\"\n#include \"Player.h\"\n#include \"Generated.h\"\n#include \"EngineTestSupport.h\"\n"
       "#include \"../libdnx/DNX.h\"\n#include <Monitor.h>\n"},
      {"playlist/Player.h", "#pragma once\n// #include \"Engine.h\"\n/* #include \"Engine.h\" */\n"},
      {"playlist/build/Generated.h", "#include \"Engine.h\"\n"},
      {"playlist/build-san/Generated.h", "#include \"Engine.h\"\n"},
      {"libdnx/DNX.h", "#include \"../engine/Engine.h\"\n"},
      {"tests/engine/EngineTestSupport.h", "#include \"Engine.h\"\n"},
      {"media/Monitor.h", "#include \"Engine.h\"\n"}},
     0,
     {"No include circles between folders (4 files)."},
     {"Include circle", "ambiguous"}},
};

// The case name becomes part of the test's name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Trees, IncludeCyclesTest, ::testing::ValuesIn(kTrees),
                         [](const ::testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

// Exit code 2 keeps a wrong root apart from a found circle, which gives 1, and the message goes to
// the error stream. Otherwise a mistyped folder would look like a tree without circles.
TEST(IncludeCycles, ATreeWithoutSourceFoldersIsAnError) {
  const ProgramRun run = check({writeTree({{"README", "nothing here\n"}})});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 2) << run.out.toStdString();
  EXPECT_NE(run.err.indexOf("holds none of"), -1) << run.err.toStdString();
}

}  // namespace
