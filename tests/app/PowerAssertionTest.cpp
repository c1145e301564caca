/*
 * Checks how the program keeps the computer awake through logind, the login service on the system
 * bus. acquire() asks for a lock and the settled signal later tells whether it is held; release()
 * gives it up. The tests cover no bus at all, a private bus with a fake logind, and a private bus
 * without one. A failure must be logged once, however often the lock is asked for.
 */
#include "PowerAssertion.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(PowerAssertion, WithoutABusItLogsOnceAndGoesOn) {
  QStringList logged;
  // No connection was ever opened under this name, so Qt returns one that is not connected.
  PowerAssertion assertion(QDBusConnection(QStringLiteral("caldrane-tests-no-bus")),
                           [&logged](const QString& message) { logged << message; });
  int settled = 0;
  // Connected before acquire(), because without a bus the answer comes during the call itself: the
  // count below is read without running the event loop.
  QObject::connect(&assertion, &PowerAssertion::settled, [&settled](bool held) {
    EXPECT_FALSE(held);
    ++settled;
  });
  assertion.acquire(QStringLiteral("Caldrane Video Tessary is currently outputting"));
  assertion.acquire(QStringLiteral("Caldrane Video Tessary is currently outputting"));
  EXPECT_EQ(settled, 2);
  EXPECT_FALSE(assertion.isHeld());
  EXPECT_TRUE(assertion.isSettled());
  ASSERT_EQ(logged.size(), 1);
  EXPECT_TRUE(logged.front().contains("sleep"));
  assertion.release();
  EXPECT_FALSE(assertion.isHeld());
}

#include "FakeLogind.h"
#include "PrivateBus.h"
#include "TestSupport.h"

#include <poll.h>

namespace {
// Whether every holder of the pipe's write end has closed it.
bool writeEndClosed(int readEnd) {
  pollfd watched{readEnd, POLLIN, 0};
  // A timeout of zero makes poll() return at once. POLLHUP is reported even though only POLLIN was
  // asked for.
  return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLHUP);
}
}  // namespace

TEST(PowerAssertion, TakesTheSleepLockFromLogindAndHoldsItUntilReleased) {
  PrivateBus bus;
  ASSERT_TRUE(bus.isRunning());
  QDBusConnection service = bus.connect(QStringLiteral("fake-logind"));
  FakeLogind logind;
  // The object is registered before the service name, so a client that sees the name also finds
  // the object behind it.
  ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));

  QStringList logged;
  PowerAssertion assertion(bus.connect(QStringLiteral("power-client")), [&logged](const QString& message) { logged << message; });
  bool settled = false;
  QObject::connect(&assertion, &PowerAssertion::settled, [&settled] { settled = true; });
  assertion.acquire(QStringLiteral("Caldrane Video Tessary is currently outputting"));
  // The reply travels over the bus and arrives through the main queue, so the queue has to run
  // until the signal comes.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return settled; }));
  EXPECT_TRUE(assertion.isHeld());
  // The arguments of logind's Inhibit call in order: what to block, who asks, why, and the mode.
  EXPECT_EQ(logind.request, QStringList({"idle:sleep", "Caldrane Video Tessary",
                                         "Caldrane Video Tessary is currently outputting", "block"}));
  EXPECT_TRUE(logged.isEmpty());
  // Held: somebody still has the write end.
  EXPECT_FALSE(writeEndClosed(logind.readEnd()));

  // The lock lasts as long as its file descriptor is open. Releasing it closes the descriptor,
  // which the fake sees as a hang-up on its pipe.
  assertion.release();
  EXPECT_FALSE(assertion.isHeld());
  EXPECT_TRUE(TestSupport::spinMainQueueUntil([&] { return writeEndClosed(logind.readEnd()); }));
}

TEST(PowerAssertion, ABusWithoutLogindIsLoggedOnce) {
  PrivateBus bus;
  ASSERT_TRUE(bus.isRunning());
  QStringList logged;
  PowerAssertion assertion(bus.connect(QStringLiteral("power-no-logind")), [&logged](const QString& message) { logged << message; });
  int answers = 0;
  QObject::connect(&assertion, &PowerAssertion::settled, [&answers](bool held) {
    EXPECT_FALSE(held);
    ++answers;
  });
  assertion.acquire(QStringLiteral("why"));
  // The first answer is awaited before the second request, so two separate failures are seen to
  // share one log line.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return answers == 1; }));
  assertion.acquire(QStringLiteral("why"));
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return answers == 2; }));
  EXPECT_FALSE(assertion.isHeld());
  EXPECT_EQ(logged.size(), 1);
}
