/*
 * Checks DesktopNotification against a fake notification service on a private bus, so nothing
 * reaches the real desktop. A delivery travels over the bus to the fake, which records the call,
 * and the answer returns as the delivered signal. Clicks go the other way, from the fake to the
 * client, which opens the link through a callback that only records it, or closes the
 * notification. Since all of this is asynchronous, the tests wait on a condition before they check
 * results. The last test covers a bus with no service and a connection that does not exist.
 */
#include "DesktopNotification.h"

#include "FakeNotificationService.h"
#include "PrivateBus.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

using Notification = DesktopNotification::Notification;

// Has two buttons and a full link, and its empty second text must not leave a blank line in the
// body.
const Notification kAvailable{"Version 2.1.4 of Caldrane Video is now available!", "",
                              "Please visit www.caldrane.invalid in order to upgrade.", {"Upgrade", "Close"},
                              "https://www.caldrane.invalid/download"};
const Notification kIncompatible{"Version 2.1.4 of Caldrane Video is now available",
                                 "But it is not compatible with your macOS version.",
                                 "Please consider upgrading your version of macOS.", {}, "www.caldrane.invalid"};

class DesktopNotificationTest : public ::testing::Test {
 protected:
  // The service's object and name are registered before the client is created, so the first
  // delivery already finds an owner for the name. Service and client use separately named
  // connections, and the calls really cross the bus.
  void SetUp() override {
    ASSERT_TRUE(bus_.isRunning());
    service_ = bus_.connect(QStringLiteral("notification-service"));
    ASSERT_TRUE(service_.registerObject(DesktopNotification::kPath, &fake_,
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(service_.registerService(DesktopNotification::kService));
    notification_ = std::make_unique<DesktopNotification>(bus_.connect(QStringLiteral("notification-client")),
                                                          QStringLiteral("Caldrane Video"),
                                                          [this](const QUrl& url) { opened_ << url; });
  }

  // Delivers and waits for the service's answer.
  void deliver(const Notification& notification) {
    // The spy is attached before the call, so an answer cannot be missed however early it comes.
    QSignalSpy delivered(notification_.get(), &DesktopNotification::delivered);
    notification_->deliver(notification);
    ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return !delivered.isEmpty(); }));
    EXPECT_TRUE(delivered.first().first().toBool());
  }

  // Declared first and so destroyed last: the bus outlives the fake and the client that use it.
  PrivateBus bus_;
  // A placeholder, because QDBusConnection has no default constructor. SetUp assigns the real
  // connection.
  QDBusConnection service_{QString()};
  FakeNotificationService fake_;
  std::unique_ptr<DesktopNotification> notification_;
  QList<QUrl> opened_;
};

}  // namespace

TEST_F(DesktopNotificationTest, NotifyCarriesTheTextsButtonsAndNormalUrgency) {
  struct Case {
    Notification notification;
    QString body;
    QStringList actions;
  };
  // Actions are a flat list of key and label pairs. The default action for a click on the body
  // comes first, then each button with its title in lower case as the key, so "Upgrade" gives
  // "upgrade", "Upgrade". The second text and the message are joined by a newline when both are
  // present.
  const Case cases[] = {
      {kAvailable, "Please visit www.caldrane.invalid in order to upgrade.",
       {"default", "", "upgrade", "Upgrade", "close", "Close"}},
      {kIncompatible, "But it is not compatible with your macOS version.\nPlease consider upgrading your version of macOS.",
       {"default", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notification.title.toStdString());
    // The fake is shared by both cases, and without this the second would find two calls.
    fake_.calls.clear();
    deliver(c.notification);
    ASSERT_EQ(fake_.calls.size(), 1u);
    const FakeNotificationService::Call& call = fake_.calls.front();
    EXPECT_EQ(call.applicationName, "Caldrane Video");
    // Zero asks for a new notification rather than the replacement of an earlier one, which is why
    // two are counted as shown at the end.
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.summary, c.notification.title);
    EXPECT_EQ(call.body, c.body);
    EXPECT_EQ(call.actions, c.actions);
    EXPECT_EQ(call.hints.keys(), QStringList{"urgency"});
    // The notification specification defines urgency as a byte. The number check below would also
    // pass for an ordinary int, so the type is checked separately.
    EXPECT_EQ(call.hints.value("urgency").metaType(), QMetaType::fromType<uchar>());
    EXPECT_EQ(call.hints.value("urgency").toUInt(), 1u);
    EXPECT_EQ(call.expireTimeout, -1);
  }
  EXPECT_EQ(notification_->shownCount(), 2);
}

TEST_F(DesktopNotificationTest, AClickOrUpgradeOpensThePageAndCloseClosesIt) {
  deliver(kAvailable);
  deliver(kIncompatible);
  // The fake numbers the two deliveries 41 and 42 in the order they were made, so swapping the
  // calls above would swap these.
  const uint available = 41;
  const uint incompatible = 42;
  fake_.click(available, "upgrade");
  fake_.click(incompatible, "default");
  fake_.click(77, "upgrade");  // another program's notification
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return opened_.size() == 2; }));
  EXPECT_EQ(opened_, (QList<QUrl>{QUrl("https://www.caldrane.invalid/download"), QUrl("http://www.caldrane.invalid")}));

  fake_.click(available, "close");
  // The count drops only after the close has gone through the client, so the fake's list is
  // complete when it is read. Opening a link had left both notifications counted.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return notification_->shownCount() == 1; }));
  EXPECT_EQ(fake_.closed, std::vector<uint>{available});
  // Once closed it is forgotten: a late click opens nothing.
  fake_.click(available, "default");
  // Sent after the late click. When the count reaches zero that click has been handled as well, so
  // the size check below does not run too early.
  fake_.click(incompatible, "close");
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return notification_->shownCount() == 0; }));
  EXPECT_EQ(opened_.size(), 2);
}

TEST(DesktopNotificationWithoutService, NothingShowsAndNothingIsSaid) {
  PrivateBus bus;
  ASSERT_TRUE(bus.isRunning());
  QList<QUrl> opened;
  DesktopNotification empty(bus.connect(QStringLiteral("lonely-client")), QStringLiteral("Caldrane Video"),
                            [&](const QUrl& url) { opened << url; });
  QSignalSpy delivered(&empty, &DesktopNotification::delivered);
  empty.deliver(kAvailable);
  // The client still answers when nobody owns the service name: the signal arrives with false.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return !delivered.isEmpty(); }));
  EXPECT_FALSE(delivered.first().first().toBool());
  EXPECT_EQ(empty.shownCount(), 0);

  // No connection was ever opened under this name, so it is a disconnected one. Here the test just
  // drains the queue and does not wait for an answer.
  DesktopNotification noBus(QDBusConnection(QStringLiteral("caldrane-tests-no-bus")), QStringLiteral("Caldrane Video"),
                            [&](const QUrl& url) { opened << url; });
  noBus.deliver(kAvailable);
  TestSupport::drainMainQueue();
  EXPECT_EQ(noBus.shownCount(), 0);
  EXPECT_TRUE(opened.isEmpty());
}
