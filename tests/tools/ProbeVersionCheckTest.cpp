// caldrane-probe version-check against a feed of the test's own on 127.0.0.1: the one line it
// prints for each decision, silence on failures, and the command lines it refuses.

#include "DeskTestServer.h"
#include "ProbeTestSupport.h"

#include <gtest/gtest.h>

namespace {

using ProbeTestSupport::runProbe;

// A feed of one item. The version goes into both the title and the enclosure's
// sparkle:shortVersionString, so the two agree. Nothing is escaped, so both arguments must be
// plain XML text.
QByteArray feed(const QByteArray& version, const QByteArray& minimum) {
  return "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
         "<channel><item><title>" + version + "</title><sparkle:minimumSystemVersion>" + minimum +
         "</sparkle:minimumSystemVersion><enclosure url=\"http://127.0.0.1:9/c.zip\" sparkle:shortVersionString=\"" +
         version + "\"/></item></channel></rss>\n";
}

}  // namespace

// The app id is the last part of the path, so each --app-id picks one of the replies routed here,
// and "unknown" picks none.
TEST(ProbeVersionCheck, PrintsTheDecisionAndTheNotificationAsOneLine) {
  DeskTestServer server;
  DeskReply caldrane;
  caldrane.body = feed("2.1.4", "10.9");
  server.route("GET", "/api/2/apps/caldrane", caldrane);
  DeskReply demanding;
  demanding.body = feed("2.1.4", "10.13");
  server.route("GET", "/api/2/apps/demanding", demanding);
  DeskReply garbage;
  garbage.body = "<html><body>maintenance</body>";
  server.route("GET", "/api/2/apps/garbage", garbage);
  DeskReply failing;
  // The body is a good feed with a far newer version, so only the 503 status can be the reason for
  // the expected "none".
  failing.status = 503;
  failing.body = feed("9.0", "10.9");
  server.route("GET", "/api/2/apps/failing", failing);

  // A case's own arguments come after these, so a second --version has to win over 2.1.3: "same
  // version" would otherwise see 2.1.4 as newer and notify.
  const QStringList common{"version-check", "--feed", server.baseUrl(), "--version", "2.1.3", "--site", "www.caldrane.invalid"};
  struct Case {
    const char* name;
    QStringList arguments;
    QByteArray line;
  };
  const Case cases[] = {
      {"newer", {"--system-code", "1200", "--download", "http://127.0.0.1:9/download"},
       R"({"decision": "notify", "notification": {"title": "Version 2.1.4 of Caldrane Video is now available!", )"
       R"("subtitle": "", "informative": "Please visit www.caldrane.invalid in order to upgrade.", )"
       R"("buttons": ["Upgrade", "Close"], "opens": "http://127.0.0.1:9/download"}})"},
      {"not compatible", {"--app-id", "demanding", "--system-code", "1012", "--download", "http://127.0.0.1:9/download"},
       R"({"decision": "notify", "notification": {"title": "Version 2.1.4 of Caldrane Video is now available", )"
       R"("subtitle": "But it is not compatible with your macOS version.", )"
       R"("informative": "Please consider upgrading your version of macOS.", "buttons": [], )"
       R"("opens": "http://127.0.0.1:9/download"}})"},
      {"short download address", {"--system-code", "1200", "--download", "http://x.y"},
       R"({"decision": "notify", "notification": {"title": "Version 2.1.4 of Caldrane Video is now available!", )"
       R"("subtitle": "", "informative": "Please visit www.caldrane.invalid in order to upgrade.", )"
       R"("buttons": ["Upgrade", "Close"], "opens": "www.caldrane.invalid"}})"},
      {"same version", {"--version", "2.1.4"}, R"({"decision": "none", "notification": null})"},
      {"beta is not offered", {"--version", "2.2b1"}, R"({"decision": "none", "notification": null})"},
      {"not found", {"--app-id", "unknown"}, R"({"decision": "none", "notification": null})"},
      {"garbage", {"--app-id", "garbage"}, R"({"decision": "none", "notification": null})"},
      {"server error", {"--app-id", "failing"}, R"({"decision": "none", "notification": null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server keeps what it received, so the requests of the case before would spoil the count
    // of one below.
    server.clearRequests();
    const auto run = runProbe(common + c.arguments);
    ASSERT_TRUE(run.succeeded()) << run.err.toStdString();
    // The whole output is compared byte for byte, so key order, spacing and the single newline are
    // part of what is tested.
    EXPECT_EQ(run.out, c.line + "\n");
    // One request even after a 503 or a reply that is no feed: the probe must not try again.
    ASSERT_EQ(server.requests().size(), 1);
    // indexOf gives -1 when the case names no app, and the probe is then expected to ask for
    // "caldrane". Otherwise the value follows the option.
    const int id = c.arguments.indexOf("--app-id");
    EXPECT_EQ(server.requests().first().target, "/api/2/apps/" + (id < 0 ? QByteArray("caldrane") : c.arguments[id + 1].toUtf8()));
  }
}

// The server takes the connection and closes it without a reply. That must look just like having
// no newer version: success, the same line, and nothing on the error output.
TEST(ProbeVersionCheck, AFeedThatDoesNotAnswerIsNoNewVersion) {
  DeskTestServer server;
  DeskReply dropped;
  dropped.closeWithoutReply = true;
  server.route("GET", "/api/2/apps/caldrane", dropped);
  const auto run = runProbe({"version-check", "--feed", server.baseUrl()});
  ASSERT_TRUE(run.succeeded()) << run.err.toStdString();
  EXPECT_EQ(run.out, "{\"decision\": \"none\", \"notification\": null}\n");
  EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

// No server is started here: each case has to end with exit code 2 and an empty standard output.
// The message is matched as a part of the error output, so text around it may change.
TEST(ProbeVersionCheck, RefusesBadCommandLinesAndFeedsElsewhere) {
  struct Case {
    QStringList arguments;
    const char* problem;
  };
  const Case cases[] = {
      {{}, "give the feed's address with --feed URL"},
      {{"--feed"}, "--feed needs a value"},
      {{"--feed", "ftp://127.0.0.1:8080"}, "the feed must be an http or https address"},
      {{"--feed", "file:///etc/passwd"}, "the feed must be an http or https address"},
      {{"--feed", "http://127.0.0.1:9", "--system-code", "ten"}, "bad system code 'ten'"},
      {{"--feed", "http://127.0.0.1:9", "--app-id", ""}, "--app-id needs a value"},
      {{"--feed", "http://127.0.0.1:9", "--colour", "red"}, "unknown argument '--colour'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const auto run = runProbe(QStringList{"version-check"} + c.arguments);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains(c.problem)) << run.err.toStdString();
  }
}
