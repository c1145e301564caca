#include "PowerAssertion.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(PowerAssertion, WithoutABusItLogsOnceAndGoesOn) {
  QStringList logged;
  PowerAssertion assertion(QDBusConnection(QStringLiteral("caldrane-tests-no-bus")),
                           [&logged](const QString& message) { logged << message; });
  int settled = 0;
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
