/*
 * Checks which files a support request gathers for a given moment, and the dictionary that
 * describes the application. The paths are compared as text only, and the tests create none of
 * them.
 */
#include "SupportApplicationInfo.h"

#include <gtest/gtest.h>

TEST(SupportApplicationInfoTest, FilesOfTheDayAndTheDayBeforeThenTheSchedule) {
  const QDateTime second(QDate(2025, 3, 2), QTime(14, 0));
  const QStringList logs{"/logs/KLDVT Log 2025-03-02.log", "/logs/KLDVT 2025-03-02.log",
                         "/logs/KLDVT Log 2025-03-01.log", "/logs/KLDVT 2025-03-01.log"};
  // An empty schedule path adds no entry, so the list ends with the four logs.
  EXPECT_EQ(SupportApplicationInfo::supportFilePathsWithDate(second, "/logs", QString()), logs);
  EXPECT_EQ(SupportApplicationInfo::supportFilePathsWithDate(second, "/logs", "/home/op/Schedule.xml"),
            logs + QStringList{"/home/op/Schedule.xml"});
  // The day before is 86400 seconds back: across a month's and a year's end too.
  EXPECT_EQ(SupportApplicationInfo::supportFilePathsWithDate(QDateTime(QDate(2026, 1, 1), QTime(0, 30)), "/logs", QString())
                .mid(2),
            (QStringList{"/logs/KLDVT Log 2025-12-31.log", "/logs/KLDVT 2025-12-31.log"}));
}

TEST(SupportApplicationInfoTest, InformationDictionary) {
  // The contactSupportVersion value is no argument here: the function supplies it itself, so a
  // change there has to be repeated in this expectation.
  EXPECT_EQ(SupportApplicationInfo::applicationInformationForSupport("Caldrane Video", "1.4.0", "12"),
            (QVariantMap{{"bundleName", "Caldrane Video"},
                         {"bundleVersion", "1.4.0"},
                         {"macOSVersionString", "12"},
                         {"contactSupportVersion", "1.1"}}));
}
