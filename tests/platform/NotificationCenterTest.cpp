/*
 * Checks how posted notifications reach observers. An observer is filtered by name and by sender,
 * and matching ones run in the order they were added, on the posting thread, before post returns.
 * Observers may add, remove and post from inside a delivery, so delivery has to cope with a list
 * that changes under it.
 */
#include "NotificationCenter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(NotificationCenterTest, MatchesByNameAndObject) {
  NotificationCenter center;
  int senderA = 0, senderB = 0;
  std::vector<QString> seen;
  center.addObserver("deviceOutputAppeared", nullptr, [&](const auto& n) { seen.push_back("any:" + n.name); });
  center.addObserver("deviceOutputAppeared", &senderA, [&](const auto&) { seen.push_back("fromA"); });
  // An empty name matches all names, just as a null sender in the first observer matches all
  // senders.
  center.addObserver(QString(), &senderB, [&](const auto& n) { seen.push_back("allFromB:" + n.name); });

  center.post("deviceOutputAppeared", &senderA, {{"uniqueID", "x"}});
  center.post("deviceOutputAppeared", &senderB);
  center.post("somethingElse", &senderB);
  EXPECT_EQ(seen, (std::vector<QString>{"any:deviceOutputAppeared", "fromA", "any:deviceOutputAppeared",
                                         "allFromB:deviceOutputAppeared", "allFromB:somethingElse"}));
}

TEST(NotificationCenterTest, CarriesUserInfoOnPosterThread) {
  NotificationCenter center;
  std::thread::id observedOn;
  QVariantMap info;
  center.addObserver("n", nullptr, [&](const auto& n) {
    observedOn = std::this_thread::get_id();
    info = n.userInfo;
  });
  std::thread::id poster;
  std::thread([&] {
    poster = std::this_thread::get_id();
    center.post("n", nullptr, {{"StartDateTime", 42}});
  }).join();
  EXPECT_EQ(observedOn, poster);
  EXPECT_EQ(info.value("StartDateTime").toInt(), 42);
}

TEST(NotificationCenterTest, RemovedObserverIsNotCalledEvenMidPost) {
  NotificationCenter center;
  int second = 0;
  NotificationCenter::ObserverToken secondToken = 0;
  // Captures secondToken by reference: its real value is assigned on the next line, before the
  // first post.
  center.addObserver("n", nullptr, [&](const auto&) { center.removeObserver(secondToken); });
  secondToken = center.addObserver("n", nullptr, [&](const auto&) { ++second; });
  center.post("n");
  center.post("n");
  EXPECT_EQ(second, 0);
}

TEST(NotificationCenterTest, ObserverMayPostAndAddDuringDelivery) {
  NotificationCenter center;
  int inner = 0;
  center.addObserver("outer", nullptr, [&](const auto&) {
    // Registering and posting from inside a callback would deadlock if delivery held a
    // non-recursive lock around it.
    center.addObserver("inner", nullptr, [&](const auto&) { ++inner; });
    center.post("inner");
  });
  center.post("outer");
  EXPECT_EQ(inner, 1);
}
