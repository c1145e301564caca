// The sharefeed output announces itself on a bus, besides its socket.
#include <gtest/gtest.h>

#include <QDir>

#include <cstdlib>

#include "PrivateBus.h"
#include "SharefeedSignalCatcher.h"
#include "TestSupport.h"
#include "VNKDisplayMode.h"
#include "VNKSharefeedOutput.h"

namespace {

// Two connections share a private bus: the output announces on one and the catcher listens on the
// other, so what is caught has passed through the daemon. Starting playback must give one signal
// and stopping it a second.
TEST(SharefeedAnnouncementTest, AppearsAndDisappearsOnTheBus) {
  PrivateBus bus;
  ASSERT_TRUE(bus.isRunning());
  QDBusConnection listener = bus.connect(QStringLiteral("sharefeed-listener"));
  QDBusConnection announcer = bus.connect(QStringLiteral("sharefeed-announcer"));
  ASSERT_TRUE(listener.isConnected() && announcer.isConnected());
  SharefeedSignalCatcher catcher;
  for (const char* member : {"serverAnnouncement", "serverDisappeared"}) {
    // The empty service name matches any sender, so the listener need not know the announcer's bus
    // name.
    ASSERT_TRUE(listener.connect(QString(), VNKSharefeedOutput::kAnnouncementPath, VNKSharefeedOutput::kAnnouncementInterface,
                                 QString::fromLatin1(member), &catcher, SLOT(catchSignal(QDBusMessage))));
  }
  // mkdtemp writes the folder's real name over the six X's, so the pattern must be a writable
  // array.
  char pattern[] = "/tmp/caldrane-sfa-XXXXXX";
  const QString runtime = QString::fromLocal8Bit(mkdtemp(pattern));
  auto output = std::make_shared<VNKSharefeedOutput>("announced");
  output->setSelectedDisplayMode(std::make_shared<VNKDisplayMode>("1080i50", 1, 25, 1920, 1080, 2));
  output->setRuntimeFolder(runtime);
  output->setAnnouncementBus(announcer);
  ASSERT_TRUE(output->startPlayback(nullptr));
  // The signal arrives through the event loop, some time after startPlayback has returned, so the
  // test spins until it is caught.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return catcher.caught.size() == 1; }));
  const QList<QVariant> appeared = catcher.caught[0].arguments();
  EXPECT_EQ(catcher.caught[0].member(), "serverAnnouncement");
  ASSERT_EQ(appeared.size(), 3);
  EXPECT_EQ(appeared[0].toString(), "announced");
  EXPECT_EQ(appeared[1].toString(), runtime + "/caldrane-sharefeed/announced.sock");
  EXPECT_EQ(appeared[2].toString().toUtf8(), output->serverInfo());
  output->stopPlayback();
  // The catcher keeps the first signal, so the total becomes 2 and the new one is at index 1.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return catcher.caught.size() == 2; }));
  EXPECT_EQ(catcher.caught[1].member(), "serverDisappeared");
  EXPECT_EQ(catcher.caught[1].arguments().value(0).toString(), "announced");
  QDir(runtime).removeRecursively();
}

TEST(SharefeedAnnouncementTest, NoBusIsNoError) {
  const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  // This output is given no bus, and the session bus address is taken out of the environment as
  // well. The variable belongs to the whole process, so it is put back afterwards for the tests
  // that follow.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  char pattern[] = "/tmp/caldrane-sfa-XXXXXX";
  const QString runtime = QString::fromLocal8Bit(mkdtemp(pattern));
  auto output = std::make_shared<VNKSharefeedOutput>("unannounced");
  output->setRuntimeFolder(runtime);
  EXPECT_TRUE(output->startPlayback(nullptr));
  EXPECT_FALSE(output->socketPath().isEmpty());
  output->stopPlayback();
  if (!saved.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
  QDir(runtime).removeRecursively();
}

}  // namespace
