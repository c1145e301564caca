// The support folder's name, place, own files and size.
#include "Profiler.h"
#include "ProfilerTestSupport.h"
#include "SupportFolder.h"
#include "SupportPropertyList.h"
#include "TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using ProfilerTesting::readFile;
using ProfilerTesting::writeFile;

namespace {

// No zone is given, so this is local time, and the names below read 250302-1405 in whatever zone
// the machine runs.
const QDateTime kOccurred(QDate(2025, 3, 2), QTime(14, 5));

struct NameCase {
  // Becomes the suffix of the gtest name, so it has to be unique within its suite and made of
  // letters, digits and underscores.
  const char* name;
  QString computer;
  QString expected;
};

class SupportFolderNameTest : public ::testing::TestWithParam<NameCase> {};

// Letters and digits of any script stay, while spaces, punctuation and emoji go. When nothing is
// left, the two hyphens around the computer's name still stand, as in
// "CaldraneVideo--250302-1405-0".
TEST_P(SupportFolderNameTest, OnlyTheComputersLettersAndDigitsCount) {
  EXPECT_EQ(SupportFolder::folderName(QStringLiteral("Caldrane Video"), GetParam().computer, kOccurred, 0),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SupportFolderNameTest,
    ::testing::Values(
        NameCase{"spaces", QStringLiteral("Studio Mac Pro"), QStringLiteral("CaldraneVideo-StudioMacPro-250302-1405-0")},
        NameCase{"apostrophe", QStringLiteral("Anne's computer"), QStringLiteral("CaldraneVideo-Annescomputer-250302-1405-0")},
        NameCase{"bar", QStringLiteral("edit|suite"), QStringLiteral("CaldraneVideo-editsuite-250302-1405-0")},
        NameCase{"punctuation", QStringLiteral("play-out_2.local (A)!/\\:*?\"<>"),
                 QStringLiteral("CaldraneVideo-playout2localA-250302-1405-0")},
        NameCase{"accents", QStringLiteral("Régie Übertragung"), QStringLiteral("CaldraneVideo-RégieÜbertragung-250302-1405-0")},
        NameCase{"otherScripts", QStringLiteral("スタジオ１ · Студия"), QStringLiteral("CaldraneVideo-スタジオ１Студия-250302-1405-0")},
        NameCase{"emoji", QStringLiteral("Cam 🎥 2"), QStringLiteral("CaldraneVideo-Cam2-250302-1405-0")},
        NameCase{"nothingLeft", QStringLiteral("---"), QStringLiteral("CaldraneVideo--250302-1405-0")}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(SupportFolderTest, TheNameCarriesTheIndexAndTheLocalMinute) {
  EXPECT_EQ(SupportFolder::folderName(QStringLiteral("Caldrane Video"), QStringLiteral("Studio"), kOccurred, 42),
            QStringLiteral("CaldraneVideo-Studio-250302-1405-42"));
  // A date given in another zone is named by the local clock.
  EXPECT_EQ(SupportFolder::folderName(QStringLiteral("X"), QStringLiteral("S"), kOccurred.toUTC(), 0),
            QStringLiteral("X-S-250302-1405-0"));
}

// Each test gets an empty parent folder of its own, so the indexes in use are exactly those the
// test has taken itself.
class SupportFolderPathTest : public ::testing::Test {
 protected:
  void SetUp() override { parent_ = TestSupport::makeTempDir(QStringLiteral("support-parent")); }
  QString pathOf(int index) const {
    return parent_ + QLatin1Char('/') + SupportFolder::folderName(QStringLiteral("Caldrane Video"), QStringLiteral("Studio"), kOccurred, index);
  }
  // Looks at the disk afresh on each call, so the answer changes as a test adds or removes folders
  // and zips.
  std::optional<QString> choose() const {
    return SupportFolder::choosePath(parent_, QStringLiteral("Caldrane Video"), QStringLiteral("Studio"), kOccurred);
  }
  QString parent_;
};

TEST_F(SupportFolderPathTest, TwoFoldersOfTheSameMinuteGetIndexesZeroAndOne) {
  EXPECT_EQ(choose(), pathOf(0));
  ASSERT_TRUE(QDir().mkpath(pathOf(0)));
  EXPECT_EQ(choose(), pathOf(1));
}

TEST_F(SupportFolderPathTest, AFreeFolderWhoseZipExistsIsSkipped) {
  ASSERT_TRUE(QDir().mkpath(pathOf(0)));
  // Index 0 is taken by a folder and index 1 by a zip alone, so 2 is the first index free of both.
  // Choosing creates nothing, or the symlink below could not take that name.
  writeFile(pathOf(1) + QStringLiteral(".zip"), "zip");
  EXPECT_EQ(choose(), pathOf(2));
  // A link that points nowhere takes its name too.
  ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(pathOf(2)).constData()), 0);
  EXPECT_EQ(choose(), pathOf(3));
}

TEST_F(SupportFolderPathTest, AllHundredNamesTakenGivesNone) {
  for (int index = 0; index < 100; ++index) {
    // Even indexes are taken by folders and odd ones by zips, so running out of names needs both
    // kinds to count.
    if (index % 2)
      writeFile(pathOf(index) + QStringLiteral(".zip"), "zip");
    else
      ASSERT_TRUE(QDir().mkpath(pathOf(index)));
  }
  EXPECT_EQ(choose(), std::nullopt);
  // Index 99 was held by a zip. Freeing it shows that the last of the hundred names, 0 to 99, is
  // still tried.
  ASSERT_TRUE(QFile::remove(pathOf(99) + QStringLiteral(".zip")));
  EXPECT_EQ(choose(), pathOf(99));
}

struct ComputerNameCase {
  const char* name;
  std::optional<QByteArray> machineInfo;  // none: no file
  std::optional<QString> expected;        // none: the host name
};

class SupportFolderComputerNameTest : public ::testing::TestWithParam<ComputerNameCase> {};

TEST_P(SupportFolderComputerNameTest, ThePrettyHostNameOrElseTheHostName) {
  const QString folder = TestSupport::makeTempDir(QStringLiteral("machine-info"));
  const QString path = folder + QStringLiteral("/machine-info");
  // Without contents no file is written, and the path below names nothing.
  if (GetParam().machineInfo) writeFile(path, *GetParam().machineInfo);
  // A missing file, a missing key and an empty value all fall back to the host name, which is
  // asked of the running machine and so differs between machines.
  EXPECT_EQ(SupportFolder::localComputerName(path), GetParam().expected.value_or(QSysInfo::machineHostName()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SupportFolderComputerNameTest,
    ::testing::Values(
        ComputerNameCase{"doubleQuoted", QByteArray("CHASSIS=desktop\nPRETTY_HOSTNAME=\"Anne's \\\"Studio\\\"\"\n"),
                         QStringLiteral("Anne's \"Studio\"")},
        ComputerNameCase{"singleQuoted", QByteArray("PRETTY_HOSTNAME='Edit Suite 2'\n"), QStringLiteral("Edit Suite 2")},
        ComputerNameCase{"bare", QByteArray("PRETTY_HOSTNAME=Régie\n"), QStringLiteral("Régie")},
        ComputerNameCase{"emptyValue", QByteArray("PRETTY_HOSTNAME=\"\"\n"), std::nullopt},
        ComputerNameCase{"noKey", QByteArray("CHASSIS=laptop\n"), std::nullopt},
        ComputerNameCase{"noFile", std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<ComputerNameCase>& info) { return std::string(info.param.name); });

// The size limit counts regular files only: a sparse file counts by its length, directories and
// links not at all.
struct SizeCase {
  const char* name;
  // The length given to the file, which is also the size expected back.
  off_t length;
  bool tooLarge;
};

class SupportFolderSizeTest : public ::testing::TestWithParam<SizeCase> {};

// The comparison is strict: 70,000,000 bytes still pass and 70,000,001 are too many.
TEST_P(SupportFolderSizeTest, AFolderAboveSeventyMillionBytesIsTooLarge) {
  const QString folder = TestSupport::makeTempDir(QStringLiteral("support-size"));
  const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/big.log")).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  // Sets the length without writing any data, so the case stays quick, and a count of allocated
  // blocks instead of length would fail here.
  ASSERT_EQ(::ftruncate(fd, GetParam().length), 0);
  ::close(fd);
  const uint64_t size = SupportFolder::folderSizeAtPath(folder);
  EXPECT_EQ(size, uint64_t(GetParam().length));
  EXPECT_EQ(size > SupportFolder::kSizeLimit, GetParam().tooLarge);
  EXPECT_EQ(SupportFolder::fileSizeAtPath(folder + QStringLiteral("/big.log")), uint64_t(GetParam().length));
}

INSTANTIATE_TEST_SUITE_P(Cases, SupportFolderSizeTest,
                         ::testing::Values(SizeCase{"below", 69'999'999, false}, SizeCase{"atTheLimit", 70'000'000, false},
                                           SizeCase{"above", 70'000'001, true}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// Only top.txt with 10 bytes and deep.txt with 1000 count, which gives 1010. The 100000 bytes of
// outside.bin are reachable through links alone, so following either link would show in the sum.
TEST(SupportFolderTest, TheSizeCountsRegularFilesAtAnyDepthAndNothingElse) {
  const QString root = TestSupport::makeTempDir(QStringLiteral("support-tree"));
  const QString folder = root + QStringLiteral("/Folder");
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/a/b/c")));
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/empty")));
  writeFile(folder + QStringLiteral("/top.txt"), QByteArray(10, 'x'));
  writeFile(folder + QStringLiteral("/a/b/c/deep.txt"), QByteArray(1000, 'y'));
  writeFile(root + QStringLiteral("/outside.bin"), QByteArray(100000, 'z'));
  ASSERT_EQ(::symlink(QFile::encodeName(root + QStringLiteral("/outside.bin")).constData(),
                      QFile::encodeName(folder + QStringLiteral("/link.bin")).constData()), 0);
  // This link leads back to the root that holds the folder itself, so a walk that followed it
  // would go round in circles.
  ASSERT_EQ(::symlink(QFile::encodeName(root).constData(), QFile::encodeName(folder + QStringLiteral("/a/loop")).constData()), 0);
  EXPECT_EQ(SupportFolder::folderSizeAtPath(folder), 1010u);
  // An empty folder and a missing path both give 0, so the size alone does not tell whether
  // something exists.
  EXPECT_EQ(SupportFolder::folderSizeAtPath(folder + QStringLiteral("/empty")), 0u);
  EXPECT_EQ(SupportFolder::folderSizeAtPath(root + QStringLiteral("/none")), 0u);
  EXPECT_EQ(SupportFolder::fileSizeAtPath(root + QStringLiteral("/none")), 0u);
  EXPECT_EQ(SupportFolder::creationDateAtPath(root + QStringLiteral("/none")), std::nullopt);
  // Where the file system keeps birth times, a new file's is about now.
  if (const auto created = SupportFolder::creationDateAtPath(folder + QStringLiteral("/top.txt"))) {
    // An hour's slack either way allows for a file system clock that differs from the system's.
    // Where no birth time is kept, the check is skipped.
    EXPECT_LE(std::llabs(created->secsTo(QDateTime::currentDateTime())), 3600);
  }
}

// The application's name and version reach the saved files through delegate_, which each test
// hands to its profiler.
class SupportFolderPlistTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = TestSupport::makeTempDir(QStringLiteral("support-plists")); }
  QString folder_;
  RecordingProfilerDelegate delegate_;
};

TEST_F(SupportFolderPlistTest, CustomerInfosKeepTheirKeyOrderAndTheDateIsADate) {
  Profiler profiler(&delegate_);
  profiler.setYourName(QStringLiteral("Anne \"A\" Smith"));
  profiler.setYourCompany(QStringLiteral("Studio"));
  profiler.setRequesterType(QStringLiteral("end-user"));
  profiler.setEmail(QStringLiteral("anne@example.com"));
  profiler.setTitle(QStringLiteral("Freeze"));
  profiler.setProblemDescription(QStringLiteral("It froze <at> 10 & more"));
  profiler.setAlreadySearchedInDB(true);
  // UTC, so that the date's text in the file is the same in every zone the test runs in.
  const QDateTime occurred(QDate(2025, 3, 2), QTime(14, 5), QTimeZone::utc());
  profiler.setOccuredDate(occurred);
  ASSERT_TRUE(SupportFolder::saveCustomerInfosToFileAtPath(folder_, profiler, delegate_.info));

  const QByteArray xml = readFile(folder_ + QStringLiteral("/Customer Infos.plist"));
  // The order is read from the raw text, because a QVariantMap sorts its keys and would hide a
  // change of order.
  QStringList keys;
  const QRegularExpression keyPattern(QStringLiteral("<key>([^<]*)</key>"));
  for (auto match = keyPattern.globalMatch(QString::fromUtf8(xml)); match.hasNext();) keys << match.next().captured(1);
  EXPECT_EQ(keys, (QStringList{QStringLiteral("yourName"), QStringLiteral("yourCompany"), QStringLiteral("requesterType"),
                               QStringLiteral("endUserCompagny"), QStringLiteral("email"), QStringLiteral("title"),
                               QStringLiteral("problemDescription"), QStringLiteral("occuredDate"),
                               QStringLiteral("alreadySearched"), QStringLiteral("contactSupportVersion")}));
  EXPECT_TRUE(xml.contains("<date>2025-03-02T14:05:00Z</date>")) << xml.toStdString();

  const std::optional<QVariant> readBack = SupportPropertyList::valueWithData(xml);
  ASSERT_TRUE(readBack.has_value());
  const QVariantMap values = readBack->toMap();
  // Double quotes are saved as single ones: Anne "A" Smith comes back as Anne 'A' Smith.
  EXPECT_EQ(values.value(QStringLiteral("yourName")).toString(), QStringLiteral("Anne 'A' Smith"));
  // The end user's company was never set. Its key is still written, as the list above shows, with
  // an empty text.
  EXPECT_EQ(values.value(QStringLiteral("endUserCompagny")).toString(), QStringLiteral(""));
  // The characters that XML reserves come back unchanged, so they were escaped on the way out.
  EXPECT_EQ(values.value(QStringLiteral("problemDescription")).toString(), QStringLiteral("It froze <at> 10 & more"));
  EXPECT_EQ(values.value(QStringLiteral("occuredDate")).toDateTime(), occurred);
  // The flag is saved as the text YES, not as a property list boolean.
  EXPECT_EQ(values.value(QStringLiteral("alreadySearched")).toString(), QStringLiteral("YES"));
  EXPECT_EQ(values.value(QStringLiteral("contactSupportVersion")).toString(), QStringLiteral("1.1"));
}

TEST_F(SupportFolderPlistTest, ApplicationInfoAndAnAbsentProfile) {
  Profiler profiler(&delegate_);
  ASSERT_TRUE(SupportFolder::saveApplicationInfosToFileAtPath(folder_, profiler));
  const std::optional<QVariant> info = SupportPropertyList::valueWithData(readFile(folder_ + QStringLiteral("/Application Info.plist")));
  ASSERT_TRUE(info.has_value());
  // Both values come from the delegate's info, under other key names: bundleName is saved as
  // ApplicationName and bundleVersion as Version.
  EXPECT_EQ(info->toMap(), (QVariantMap{{QStringLiteral("ApplicationName"), QStringLiteral("Caldrane Video")},
                                        {QStringLiteral("Version"), QStringLiteral("3.2.1")}}));
  // No profile gathered: no profile file, and no failure.
  EXPECT_TRUE(SupportFolder::saveXmlSystemProfilerFileAtPath(folder_, profiler));
  EXPECT_FALSE(QFile::exists(folder_ + QStringLiteral("/System Profiler.spx")));
}

// Saving does not create the folder it is given. Both functions report the failure through their
// result.
TEST_F(SupportFolderPlistTest, WritingIntoAMissingFolderFails) {
  Profiler profiler(&delegate_);
  EXPECT_FALSE(SupportFolder::saveApplicationInfosToFileAtPath(folder_ + QStringLiteral("/none"), profiler));
  EXPECT_FALSE(SupportFolder::saveCustomerInfosToFileAtPath(folder_ + QStringLiteral("/none"), profiler, {}));
}

}  // namespace
