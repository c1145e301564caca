/*
 * Checks how a feed of published versions becomes an upgrade notification or silence. The first
 * tests call the static steps directly: reading version numbers, comparing them, parsing the feed,
 * weighing its minimum system version against the system's code, and building the feed's address.
 * `feed` and `facts` supply the two inputs those steps work on. The later tests run whole checks
 * through `start`, whose answer arrives by callback while the main queue is spun, with a
 * DeskTestServer playing the service. There each failure has to end in the same empty answer as an
 * up-to-date version.
 */
#include "LatestVersionCheck.h"

#include "DeskTestServer.h"
#include "SupportApplicationInfo.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <optional>

namespace {

using Notification = LatestVersionCheck::Notification;

// An RSS feed of versions; each item {shortVersionString, minimumSystemVersion} (none: left out).
QByteArray feed(const std::vector<std::pair<QString, std::optional<QString>>>& items) {
  // Texts are inserted without escaping, so the versions passed in must not contain XML's special
  // characters.
  QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                   "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
                   "<channel><title>Caldrane Video</title>\n";
  for (const auto& [version, minimum] : items) {
    xml += "<item><title>Version " + version.toUtf8() + "</title>\n";
    // The line breaks and blanks around the value are deliberate, as the reader has to trim them.
    // An absent minimum leaves the element out, while an empty string still writes one that holds
    // only white space.
    if (minimum) xml += "  <sparkle:minimumSystemVersion>\n    " + minimum->toUtf8() + "\n  </sparkle:minimumSystemVersion>\n";
    xml += "  <enclosure url=\"https://downloads.invalid/c.zip\" sparkle:version=\"1\" sparkle:shortVersionString=\"" +
           version.toUtf8() + "\" length=\"1\" type=\"application/octet-stream\"/>\n</item>\n";
  }
  return xml + "</channel></rss>\n";
}

// The default code stands for system 10.12: the first number times 100 plus the second.
LatestVersionCheck::Facts facts(const QString& local, int systemCode = 1012) {
  LatestVersionCheck::Facts facts;
  facts.bundleName = QStringLiteral("Caldrane Video");
  facts.localVersion = local;
  facts.systemCode = systemCode;
  facts.productWebSiteAddress = QStringLiteral("www.caldrane.invalid");
  facts.applicationDownloadURL = QStringLiteral("https://www.caldrane.invalid/download");
  return facts;
}

}  // namespace

TEST(LatestVersionCheckTest, VersionNumbersReadLeadingIntegersOfTwoOrThreePieces) {
  struct Case {
    const char* text;
    int number;
    bool beta;
    int betaNumber;
  };
  // The number is first * 10000 + second * 100 + third, so 2.1.3 gives 20103 and 2.1 gives 20100.
  // A single piece gives 0, and a fourth is ignored. The beta mark may be b or B in any piece and
  // does not change the number: 1.2b3.4 reads 1, 2, 4 and gives 10204 with beta number 3.
  const Case cases[] = {
      {"2.1.3", 20103, false, 0}, {"2.1", 20100, false, 0},   {"2.2b1", 20200, true, 1},  {"2.2B12", 20200, true, 12},
      {"1.2b3.4", 10204, true, 3}, {"2b3.1", 20100, true, 3}, {"10.11.12", 101112, false, 0}, {"2", 0, false, 0},
      {"3b2", 0, true, 2},         {"", 0, false, 0},         {"x.y", 0, false, 0},       {"2.1.3.9", 20103, false, 0},
      {"2.1b", 20100, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LatestVersionCheck::versionNumber(QString::fromLatin1(c.text)), c.number);
    EXPECT_EQ(LatestVersionCheck::isBeta(QString::fromLatin1(c.text)), c.beta);
    EXPECT_EQ(LatestVersionCheck::betaNumber(QString::fromLatin1(c.text)), c.betaNumber);
  }
}

TEST(LatestVersionCheckTest, DecidesWhichRemoteVersionIsNewer) {
  struct Case {
    const char* local;
    const char* remote;
    bool newer;
  };
  // A release is not offered a beta, even one with a higher number: 2.1.3 stays silent about
  // 2.2b1. A beta is offered the release of the same number, a beta of the same number with a
  // higher beta number, or a beta with a higher number. One-piece versions count as 0, so 2 sees
  // 2.0.1 (20001) as newer, but 2.0.1 does not see 3.
  const Case cases[] = {
      {"2.1.3", "2.1.4", true},   {"2.1.3", "2.2b1", false},  {"2.1.3", "2.1.3", false}, {"2.1.4", "2.1.3", false},
      {"2.2b1", "2.2", true},     {"2.2b1", "2.2b2", true},   {"2.2b2", "2.2b1", false}, {"2.2b2", "2.2b2", false},
      {"2.2b1", "2.1.9", false},  {"2.2b3", "2.3b1", true},   {"2.2b1", "2.2.1b1", true},
      // A piece such as 2b3 counts by its leading integer.
      {"2.1.2b3", "2.1.2", true}, {"2.1.2", "2.1.2b3", false}, {"2.1.1", "2.1.2b3", false},
      // One piece reads 0.
      {"2", "2.0.1", true},       {"2.0.1", "3", false},       {"2", "3", false},         {"2.1", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.local) + " vs " + c.remote);
    EXPECT_EQ(LatestVersionCheck::isNewer(QString::fromLatin1(c.local), QString::fromLatin1(c.remote)), c.newer);
    // The feed leads to a notification exactly when the version is newer.
    const QByteArray document = feed({{QString::fromLatin1(c.remote), QStringLiteral("10.9")}});
    EXPECT_EQ(LatestVersionCheck::notificationForFeed(document, facts(QString::fromLatin1(c.local))).has_value(),
              c.newer);
  }
}

TEST(LatestVersionCheckTest, NotificationTextsForACompatibleAndAnIncompatibleSystem) {
  // 10.9 becomes 1009, not above the system's 1012, so the upgrade is offered with its buttons.
  const std::optional<Notification> available =
      LatestVersionCheck::notificationForFeed(feed({{QStringLiteral("2.1.4"), QStringLiteral("10.9")}}), facts("2.1.3"));
  ASSERT_TRUE(available);
  EXPECT_EQ(*available, (Notification{"Version 2.1.4 of Caldrane Video is now available!", "",
                                      "Please visit www.caldrane.invalid in order to upgrade.", {"Upgrade", "Close"},
                                      "https://www.caldrane.invalid/download"}));

  // Differs from the other text by more than its message: the title has no exclamation mark and
  // there are no buttons, yet the download address is still set.
  const Notification incompatible{"Version 2.1.4 of Caldrane Video is now available",
                                  "But it is not compatible with your macOS version.",
                                  "Please consider upgrading your version of macOS.", {},
                                  "https://www.caldrane.invalid/download"};
  // The code stops at the system's own: 10.13 is beyond 1012, and so is 12.1 beyond 1200.
  EXPECT_EQ(LatestVersionCheck::notificationForFeed(feed({{QStringLiteral("2.1.4"), QStringLiteral("10.13")}}), facts("2.1.3")),
            incompatible);
  EXPECT_EQ(LatestVersionCheck::notificationForFeed(feed({{QStringLiteral("2.1.4"), QStringLiteral("12.1")}}),
                                                    facts("2.1.3", 1200)),
            incompatible);
  // 12.0 becomes 1200, equal to the system's code, and equal still counts as compatible.
  EXPECT_EQ(LatestVersionCheck::notificationForFeed(feed({{QStringLiteral("2.1.4"), QStringLiteral("12.0")}}),
                                                    facts("2.1.3", 1200))->buttons,
            (QStringList{"Upgrade", "Close"}));
}

TEST(LatestVersionCheckTest, MinimumSystemVersionNeedsTwoPieces) {
  // First piece times 100 plus the second: 10.13.4 gives 1013 and the third piece is dropped. A
  // lone 12 gives no code at all, unlike the system's own version, where 12 is read as 1200.
  EXPECT_EQ(LatestVersionCheck::minimumSystemCode("10.12"), 1012);
  EXPECT_EQ(LatestVersionCheck::minimumSystemCode("10.13.4"), 1013);
  EXPECT_EQ(LatestVersionCheck::minimumSystemCode("12.0"), 1200);
  EXPECT_EQ(LatestVersionCheck::minimumSystemCode("12"), std::nullopt);
  EXPECT_EQ(LatestVersionCheck::minimumSystemCode(""), std::nullopt);
  // Newer, but without a usable minimum system version: nothing.
  for (const std::optional<QString>& minimum : {std::optional<QString>(), std::optional<QString>("11"),
                                                std::optional<QString>("")}) {
    SCOPED_TRACE(minimum.value_or("(none)").toStdString());
    EXPECT_EQ(LatestVersionCheck::notificationForFeed(feed({{QStringLiteral("2.1.4"), minimum}}), facts("2.1.3")),
              std::nullopt);
  }
}

TEST(LatestVersionCheckTest, OnlyTheFirstItemOfTheFeedCounts) {
  // The items are not sorted or searched for the highest version, so a feed has to list the
  // version to announce first.
  const auto first = LatestVersionCheck::readFeed(feed({{"2.1.3", "10.9"}, {"3.0", "10.9"}}));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->shortVersionString, "2.1.3");
  EXPECT_EQ(first->minimumSystemVersion, "10.9");  // trimmed of its white space and line ends
  // 2.1.3 equals the local version, and the newer 3.0 behind it is not looked at.
  EXPECT_EQ(LatestVersionCheck::notificationForFeed(feed({{"2.1.3", "10.9"}, {"3.0", "10.9"}}), facts("2.1.3")),
            std::nullopt);
  EXPECT_TRUE(LatestVersionCheck::notificationForFeed(feed({{"2.2", "10.9"}, {"2.1", "10.9"}}), facts("2.1.3")));
}

TEST(LatestVersionCheckTest, FeedsWithoutAnItemOrThatDoNotParseGiveNothing) {
  // The fourth document has an item, but not within rss and channel. The last holds both values a
  // notification needs, so its missing end tags are what must make it fail.
  const QByteArray cases[] = {
      "", "not xml at all", "<rss><channel></channel></rss>", "<feed><item><enclosure/></item></feed>",
      "<rss><channel><item><sparkle:minimumSystemVersion>10.9</sparkle:minimumSystemVersion>"
      "<enclosure sparkle:shortVersionString=\"2.1.4\"/>",  // cut short
  };
  for (const QByteArray& document : cases) {
    SCOPED_TRACE(document.toStdString());
    EXPECT_FALSE(LatestVersionCheck::readFeed(document));
    EXPECT_EQ(LatestVersionCheck::notificationForFeed(document, facts("2.1.3")), std::nullopt);
  }
  // An item without an enclosure has no remote version: nothing is newer.
  const QByteArray bare = "<rss><channel><item><sparkle:minimumSystemVersion>10.9</sparkle:minimumSystemVersion>"
                          "</item></channel></rss>";
  ASSERT_TRUE(LatestVersionCheck::readFeed(bare));
  EXPECT_EQ(LatestVersionCheck::readFeed(bare)->shortVersionString, std::nullopt);
  // The local version 2 reads as 0, the lowest number, and even then a missing remote version is
  // not newer.
  EXPECT_EQ(LatestVersionCheck::notificationForFeed(bare, facts("2")), std::nullopt);
}

TEST(LatestVersionCheckTest, ShortDownloadAddressOpensTheWebSite) {
  struct Case {
    const char* download;
    const char* opens;
  };
  // The limit lies between 10 and 11 characters: the first address is kept, while the second, one
  // character shorter, gives way to the web site.
  const Case cases[] = {
      {"https://x.y", "https://x.y"},  // 11 characters
      {"http://x.y", "www.caldrane.invalid"},
      {"", "www.caldrane.invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.download);
    LatestVersionCheck::Facts shortDownload = facts("2.1.3");
    shortDownload.applicationDownloadURL = QString::fromLatin1(c.download);
    // One minimum the system meets and one it does not, as both kinds of notification carry an
    // address to open.
    for (const char* minimum : {"10.9", "10.13"}) {
      const auto notification =
          LatestVersionCheck::notificationForFeed(feed({{QStringLiteral("2.1.4"), QString::fromLatin1(minimum)}}), shortDownload);
      ASSERT_TRUE(notification);
      EXPECT_EQ(notification->opens, QString::fromLatin1(c.opens));
    }
  }
}

TEST(LatestVersionCheckTest, FeedAddressKeepsTheIdentifierOneSegment) {
  // An ordinary identifier is appended as it is.
  EXPECT_EQ(LatestVersionCheck::feedURL("http://127.0.0.1:8080", "0123abcd"), "http://127.0.0.1:8080/api/2/apps/0123abcd");
  // Left unescaped, the slash would add a path segment, the question mark would start a query and
  // the hash sign a fragment. The dots need no escaping once the slash is encoded.
  EXPECT_EQ(LatestVersionCheck::feedURL("http://127.0.0.1:8080", "../x?y#z"),
            "http://127.0.0.1:8080/api/2/apps/..%2Fx%3Fy%23z");
}

TEST(LatestVersionCheckTest, SystemCodeAndVersionStringFromOsRelease) {
  struct Case {
    const char* contents;
    const char* versionString;
    int code;
  };
  // VERSION_ID may stand in double quotes, single quotes or none. The code takes two pieces, with
  // a missing second as 0: 22.04 gives 2204, 3.18.4 gives 318 and 11 gives 1100. VERSION_CODENAME
  // must not be taken for it.
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\nID=debian\n", "12", 1200},
      {"NAME=Ubuntu\nVERSION_ID=\"22.04\"\n", "22.04", 2204},
      {"VERSION_ID=3.18.4\n", "3.18.4", 318},
      {"VERSION_ID='11'\n", "11", 1100},
      {"NAME=\"Debian GNU/Linux\"\nVERSION_CODENAME=trixie\n", "", 0},
  };
  const QString folder = TestSupport::makeTempDir("os-release");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    const QString path = folder + "/os-release";
    QFile file(path);
    // Each pass reuses the same path and empties it first, so a VERSION_ID from an earlier case
    // cannot slip into the last one.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(c.contents);
    // Closing writes out the buffered text before the code under test opens the file by its path.
    file.close();
    EXPECT_EQ(SupportApplicationInfo::macOSVersionString(path), QString::fromLatin1(c.versionString));
    EXPECT_EQ(LatestVersionCheck::systemCode(path), c.code);
  }
  // A file that cannot be read gives the same results as one without a version.
  EXPECT_EQ(SupportApplicationInfo::macOSVersionString(folder + "/missing"), "");
  EXPECT_EQ(LatestVersionCheck::systemCode(folder + "/missing"), 0);
}

TEST(LatestVersionCheckTest, WithoutAnIdentifierOrAddressNothingIsFetched) {
  // Each pair lacks one of the two parts, and either gap is enough to skip the download.
  for (const auto& [address, identifier] : {std::pair<QString, QString>{"http://127.0.0.1:9", ""},
                                            std::pair<QString, QString>{"", "caldrane"}}) {
    LatestVersionCheck check;
    bool finished = false;
    // Starts out filled, so the empty value expected below can only have come from the callback.
    std::optional<Notification> answer = Notification{};
    check.start(address, identifier, facts("2.1.3"), [&](std::optional<Notification> n) {
      finished = true;
      answer = std::move(n);
    });
    // The callback is still owed when there is nothing to fetch; a caller waiting for it would
    // otherwise hang.
    ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return finished; }));
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_FALSE(check.isRunning());
  }
}

// The feed as the service publishes it, from the tests' own server.
class LatestVersionCheckFeedTest : public ::testing::Test {
 protected:
  // Runs one check against the server; the answer once it came.
  std::optional<Notification> check(const QString& identifier, const QString& local) {
    LatestVersionCheck check;
    bool finished = false;
    std::optional<Notification> answer;
    check.start(server_.baseUrl(), identifier, facts(local), [&](std::optional<Notification> notification) {
      finished = true;
      answer = std::move(notification);
    });
    // The check has to be under way when `start` returns; its answer comes while the queue is spun
    // below.
    EXPECT_TRUE(check.isRunning());
    // EXPECT instead of ASSERT, as ASSERT cannot be used in a function that returns a value. It
    // also matters to the callers: a check that never answered would return the same empty value
    // as a silent one.
    EXPECT_TRUE(TestSupport::spinMainQueueUntil([&] { return finished; }));
    EXPECT_FALSE(check.isRunning());
    return answer;
  }

  // GoogleTest builds a new fixture for each test, so routes and recorded requests start empty.
  DeskTestServer server_;
};

TEST_F(LatestVersionCheckFeedTest, ReadsTheFeedOfTheIdentifierAndAnnouncesANewerVersion) {
  DeskReply reply;
  reply.body = feed({{QStringLiteral("2.1.4"), QStringLiteral("10.9")}});
  reply.headers = {{"Content-Type", "application/rss+xml"}};
  server_.route("GET", "/api/2/apps/caldrane", reply);
  const std::optional<Notification> notification = check(QStringLiteral("caldrane"), QStringLiteral("2.1.3"));
  ASSERT_TRUE(notification);
  EXPECT_EQ(notification->title, "Version 2.1.4 of Caldrane Video is now available!");
  // Checked before the list's first element is taken, which must exist.
  ASSERT_EQ(server_.requests().size(), 1);
  const DeskRecordedRequest request = server_.requests().first();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/api/2/apps/caldrane");
  // The request should carry nothing that identifies the user or a session.
  EXPECT_FALSE(request.hasHeader("Cookie"));
  EXPECT_FALSE(request.hasHeader("Authorization"));
  // The same feed says nothing to the version it announces.
  EXPECT_EQ(check(QStringLiteral("caldrane"), QStringLiteral("2.1.4")), std::nullopt);
}

TEST_F(LatestVersionCheckFeedTest, EveryFailureEndsSilently) {
  struct Case {
    const char* name;
    DeskReply reply;
  };
  // The error replies carry a feed that would announce 9.0 to anyone on 2.1.3, so silence must
  // come from the status and not from the content.
  DeskReply missing;
  missing.status = 404;
  missing.body = feed({{QStringLiteral("9.0"), QStringLiteral("10.9")}});
  DeskReply failing;
  failing.status = 500;
  failing.body = feed({{QStringLiteral("9.0"), QStringLiteral("10.9")}});
  DeskReply garbage;
  garbage.body = "{\"not\": \"a feed\"}";
  DeskReply empty;
  DeskReply dropped;
  dropped.closeWithoutReply = true;
  DeskReply trickled;
  // Ends inside the enclosure tag after the version was already given, and arrives byte by byte.
  trickled.body = "<rss><channel><item><enclosure sparkle:shortVersionString=\"9.0\"";
  trickled.chunkSize = 1;
  // A feed beyond what is read is dropped, however well it reads.
  DeskReply huge;
  // White space after the root element is valid XML, so only the size can rule this feed out.
  // Padding by the full limit takes the total past it, whatever the feed itself adds.
  huge.body = feed({{QStringLiteral("9.0"), QStringLiteral("10.9")}}) +
              QByteArray(int(LatestVersionCheck::kLargestFeed), ' ');
  const Case cases[] = {{"404", missing},       {"500", failing},         {"garbage", garbage}, {"empty", empty},
                        {"dropped", dropped},   {"cut short", trickled},  {"too large", huge}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the reply of the case before, as method and path stay the same.
    server_.route("GET", "/api/2/apps/caldrane", c.reply);
    EXPECT_EQ(check(QStringLiteral("caldrane"), QStringLiteral("2.1.3")), std::nullopt);
  }
  // Nothing is routed for another identifier: the server's 404.
  EXPECT_EQ(check(QStringLiteral("other"), QStringLiteral("2.1.3")), std::nullopt);
}

TEST_F(LatestVersionCheckFeedTest, GoingAwayStopsADownloadUnderWay) {
  DeskReply held;
  held.body = feed({{QStringLiteral("2.1.4"), QStringLiteral("10.9")}});
  held.hold = true;
  server_.route("GET", "/api/2/apps/caldrane", held);
  // Declared outside the block so that it outlives the check, and a late callback would still have
  // a valid variable to set.
  bool finished = false;
  {
    LatestVersionCheck check;
    check.start(server_.baseUrl(), QStringLiteral("caldrane"), facts("2.1.3"),
                [&](std::optional<Notification>) { finished = true; });
    // Without this wait the check might be destroyed before its request was sent, and no download
    // would have been interrupted.
    ASSERT_TRUE(server_.waitForRequestCount(1, 60000));
  }
  // The reply is let go only after the check has been destroyed at the end of the block.
  server_.releaseHeldReplies();
  // Gives a callback that was still queued the chance to run; otherwise `finished` could be false
  // merely because nothing had been processed yet.
  TestSupport::drainMainQueue();
  EXPECT_FALSE(finished);
}
