/*
 * Pins down the defaults that ApplicationDelegate registers: which keys there are, what they read
 * as, and how stored values take precedence over them. SetUp registers the table in a new store
 * for each test, and most checks then read through that store, so they cover the registration as
 * well as the table. A change to the table means changing the counts and lists here with it.
 */
#include "ApplicationDelegate.h"

#include "UserDefaults.h"
#include "VarnokApplication.h"

#include <QSet>

#include <gtest/gtest.h>

class RegisteredDefaults : public ::testing::Test {
 protected:
  void SetUp() override { ApplicationDelegate::registerDefaults(defaults); }
  UserDefaults defaults{QString()};
};

TEST_F(RegisteredDefaults, TheTableHasItsSeventyThreeKeysOnce) {
  const QStringList keys = ApplicationDelegate::registeredDefaultKeys();
  EXPECT_EQ(keys.size(), 73);
  // A set drops duplicates, so a key listed twice would leave the list at 73 but bring the set
  // down to 72.
  EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 73);
  EXPECT_EQ(keys.front(), "Preferences Initialized");
  EXPECT_EQ(keys.back(), "liveInputBufferSize");
  for (const QString& key : ApplicationDelegate::keysReadWithoutDefault()) {
    EXPECT_FALSE(keys.contains(key)) << key.toStdString();
    // These keys must read as an invalid variant, which lets a reader tell "never set" from a
    // registered value.
    EXPECT_FALSE(defaults.objectForKey(key).isValid()) << key.toStdString();
  }
}

TEST_F(RegisteredDefaults, AFreshStoreReadsOnlyTheFiveYesBooleansAsYes) {
  const QSet<QString> yes = {"ShowThumbnails", "ShowLogWindowOnError", "ATEMAutoCueNextItem", "JPEGPlaySound", "GenerateLogs"};
  const QVariantMap table = ApplicationDelegate::registeredDefaults();
  int booleans = 0;
  for (auto entry = table.begin(); entry != table.end(); ++entry) {
    // Only entries registered as real booleans count; integers such as 0 or 1 are passed over.
    if (entry.value().typeId() != QMetaType::Bool) continue;
    ++booleans;
    EXPECT_EQ(defaults.boolForKey(entry.key()), yes.contains(entry.key())) << entry.key().toStdString();
  }
  // With 23 booleans and five that are yes, 18 must read as no. The count also catches a boolean
  // registered under another type, which the loop would skip without a word.
  EXPECT_EQ(booleans, 23);
}

TEST_F(RegisteredDefaults, ValuesOfTheOtherTypes) {
  struct Case {
    const char* key;
    QVariant value;
  };
  const Case cases[] = {
      {"StillImagesDefaultDuration", 10.0},
      {"autoCueDelay", 2.0},
      {"defaultResizeMode", 2},
      {"technicalLogLevel", 2},
      {"SelectedToolbarItemIdentifier", QString("")},
      {"MovieSpeed", 1.0},
      {"JPEGCompressionQuality", 0.5},
      {"JPEGDestinationFolder", QString("~/Pictures")},
      {"TallyvoxSerialNumber", QString("<None>")},
      {"ATEMSwitcherIPAddress", QString("192.168.0.1")},
      {"ATEMSwitcherSelectedVideoSourceIndex", 1},
      {"DefaultDetailsLevel", 1},
      {"liveInputBufferSize", 5},
      {"TallyvoxCuedActionOutputIndex", 0},
      {"MIDINoteAlphaKeyButton", 0},
      {"technicalLogFolderPath", VarnokApplication::defaultTechnicalLogFolderPath()},
  };
  for (const Case& expected : cases) {
    const QVariant value = defaults.objectForKey(expected.key);
    // Text is compared as text and everything else as a double, so the table may hold 2 or 2.0 for
    // the same case.
    if (expected.value.typeId() == QMetaType::QString) {
      EXPECT_EQ(value.toString(), expected.value.toString()) << expected.key;
    } else {
      EXPECT_DOUBLE_EQ(value.toDouble(), expected.value.toDouble()) << expected.key;
    }
  }
}

TEST_F(RegisteredDefaults, MetadataKeysComeFromTheBuiltInList) {
  const QVariantList keys = defaults.arrayForKey("MetadataKeysArray");
  // The size is asserted first because the checks below index entries 0 and 1.
  ASSERT_GE(keys.size(), 2);
  // A missing "Key" entry would also read as an empty string, so without this check two empty
  // values could pass as equal.
  EXPECT_FALSE(defaults.stringForKey("MetadataLine1Key").isEmpty());
  EXPECT_EQ(defaults.stringForKey("MetadataLine1Key"), keys[0].toMap().value("Key").toString());
  EXPECT_EQ(defaults.stringForKey("MetadataLine2Key"), keys[1].toMap().value("Key").toString());
}

TEST_F(RegisteredDefaults, AStoredValueWinsAndRemovingItBringsTheDefaultBack) {
  defaults.setObject("ATEMSwitcherIPAddress", QString("127.0.0.1"));
  // False is stored over a default of yes, so a store that took false for "not set" would read
  // back true and fail.
  defaults.setBool("ShowThumbnails", false);
  ApplicationDelegate::registerDefaults(defaults);  // registering again overwrites nothing stored
  EXPECT_EQ(defaults.stringForKey("ATEMSwitcherIPAddress"), "127.0.0.1");
  EXPECT_FALSE(defaults.boolForKey("ShowThumbnails"));
  defaults.removeObjectForKey("ATEMSwitcherIPAddress");
  defaults.removeObjectForKey("ShowThumbnails");
  EXPECT_EQ(defaults.stringForKey("ATEMSwitcherIPAddress"), "192.168.0.1");
  EXPECT_TRUE(defaults.boolForKey("ShowThumbnails"));
  // A registered default is not a stored value: this key reads as "<None>", yet nothing is stored
  // for it.
  EXPECT_FALSE(defaults.hasStoredValue("TallyvoxSerialNumber"));
}
