/*
 * Checks the listener that takes a start-time signal from D-Bus and hands its map to a callback.
 * Where a bus is needed, the test runs a private one with two connections: the listener owns one,
 * and the other sends a signal built from the listener's own path, interface and name. Delivery is
 * asynchronous, so the main queue is spun until the callback has stored something. Refusals go to
 * the log callback instead.
 */
#include "StartTimeNotificationListener.h"

#include "PrivateBus.h"
#include "TestSupport.h"

#include <QDBusMessage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

TEST(StartTimeNotificationListener, ReceivesTheUserInformationFromAnySender) {
  PrivateBus bus;
  ASSERT_TRUE(bus.isRunning());
  // Declared before the listener, whose callback writes to it, so it is destroyed after the
  // listener.
  std::optional<QVariantMap> received;
  StartTimeNotificationListener listener(
      bus.connect(QStringLiteral("listener")), [&received](const QVariantMap& info) { received = info; }, {});
  ASSERT_TRUE(listener.isListening());

  QDBusConnection sender = bus.connect(QStringLiteral("sender"));
  QDBusMessage signal = QDBusMessage::createSignal(StartTimeNotificationListener::kPath,
                                                   StartTimeNotificationListener::kInterface,
                                                   StartTimeNotificationListener::kName);
  // The start is text here and a number in the next test; the map must come through unchanged,
  // with the text not converted.
  const QVariantMap info{{"PlaylistFileURLPath", "/shows/morning.xpls"}, {"StartDateTime", "2026-12-19T18:30:00Z"}};
  signal << info;
  // A successful send only means the message was queued, so arrival is checked separately below.
  ASSERT_TRUE(sender.send(signal));
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return received.has_value(); }));
  EXPECT_EQ(*received, info);
}

// Any program of the session may send the signal: a start that is not a finite time in range is
// refused with a log line and never reaches the handler.
TEST(StartTimeNotificationListener, RefusesAStartThatIsNotATime) {
  PrivateBus bus;
  ASSERT_TRUE(bus.isRunning());
  QList<QVariantMap> received;
  QStringList logged;
  StartTimeNotificationListener listener(
      bus.connect(QStringLiteral("listener")), [&received](const QVariantMap& info) { received << info; },
      [&logged](const QString& message) { logged << message; });
  ASSERT_TRUE(listener.isListening());

  QDBusConnection sender = bus.connect(QStringLiteral("sender"));
  const auto send = [&](const QVariant& start) {
    QDBusMessage signal = QDBusMessage::createSignal(StartTimeNotificationListener::kPath,
                                                     StartTimeNotificationListener::kInterface,
                                                     StartTimeNotificationListener::kName);
    signal << QVariantMap{{"PlaylistFileURLPath", "/shows/morning.xpls"}, {"StartDateTime", start}};
    return sender.send(signal);
  };
  ASSERT_TRUE(send(std::nan("")));
  ASSERT_TRUE(send(-std::numeric_limits<double>::infinity()));
  // 1e19 is finite but above the largest signed 64-bit integer, about 9.22e18, so it tests the
  // range and not finiteness.
  ASSERT_TRUE(send(1e19));
  // Signals arrive in order: once the good one is in, the others have been dealt with.
  ASSERT_TRUE(send(1797660900.0));
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return !received.isEmpty(); }));
  ASSERT_EQ(received.size(), 1);
  EXPECT_EQ(received.front().value("StartDateTime").toDouble(), 1797660900.0);
  // One log line for each refused start: not a number, minus infinity and 1e19.
  EXPECT_EQ(logged.filter("Start time notification refused").size(), 3);
}

// A connection object with a name that was never connected is simply disconnected. The listener
// must take that without failing, even with an empty handler, and log it exactly once.
TEST(StartTimeNotificationListener, WithoutABusItLogsAndListensToNothing) {
  QStringList logged;
  StartTimeNotificationListener listener(QDBusConnection(QStringLiteral("caldrane-tests-no-session-bus")), {},
                                         [&logged](const QString& message) { logged << message; });
  EXPECT_FALSE(listener.isListening());
  EXPECT_EQ(logged.size(), 1);
}
