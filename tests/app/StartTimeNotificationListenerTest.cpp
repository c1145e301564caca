#include "StartTimeNotificationListener.h"

#include "PrivateBus.h"
#include "TestSupport.h"

#include <QDBusMessage>

#include <gtest/gtest.h>

#include <optional>

TEST(StartTimeNotificationListener, ReceivesTheUserInformationFromAnySender) {
  PrivateBus bus;
  ASSERT_TRUE(bus.isRunning());
  std::optional<QVariantMap> received;
  StartTimeNotificationListener listener(
      bus.connect(QStringLiteral("listener")), [&received](const QVariantMap& info) { received = info; }, {});
  ASSERT_TRUE(listener.isListening());

  QDBusConnection sender = bus.connect(QStringLiteral("sender"));
  QDBusMessage signal = QDBusMessage::createSignal(StartTimeNotificationListener::kPath,
                                                   StartTimeNotificationListener::kInterface,
                                                   StartTimeNotificationListener::kName);
  const QVariantMap info{{"PlaylistFileURLPath", "/shows/morning.xpls"}, {"StartDateTime", "2026-12-19T18:30:00Z"}};
  signal << info;
  ASSERT_TRUE(sender.send(signal));
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return received.has_value(); }));
  EXPECT_EQ(*received, info);
}

TEST(StartTimeNotificationListener, WithoutABusItLogsAndListensToNothing) {
  QStringList logged;
  StartTimeNotificationListener listener(QDBusConnection(QStringLiteral("caldrane-tests-no-session-bus")), {},
                                         [&logged](const QString& message) { logged << message; });
  EXPECT_FALSE(listener.isListening());
  EXPECT_EQ(logged.size(), 1);
}
