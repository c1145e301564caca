#pragma once

#include "DevicePlaybackController.h"
#include "EnginePlaybackStatus.h"
#include "PixelBuffer.h"
#include "TestSupport.h"
#include "VNKDeviceController.h"
#include "VNKDisplayMode.h"
#include "VNKVideoOutput.h"
#include "VNKVideoOutputSettings.h"

#include <gtest/gtest.h>

#include <memory>

// A real player on the software output of the shared device host, free-running at 1080i 50, for
// the tests that play through the real engine (their executables define CALDRANE_PLUGINS_DIR).
struct SoftwareOutputPlayer {
  std::shared_ptr<VNKVideoOutput> output;
  std::unique_ptr<DevicePlaybackController> player;

  // Makes the output and the player on it; a fatal test failure when either cannot be had.
  void make() {
    // Takes effect when the shared device host is first made, which is here.
    VNKDeviceController::setPlugInsFolderPath(QStringLiteral(CALDRANE_PLUGINS_DIR));
    const std::shared_ptr<VNKDeviceController> host = VNKDeviceController::sharedDeviceController();
    ASSERT_TRUE(host);
    output = host->outputWithName(QStringLiteral("Software Output"));
    ASSERT_TRUE(output) << "no software output in " << VNKDeviceController::plugInsFolderPath().toStdString();
    const VNKDisplayMode::ConstPtr mode = VNKDisplayMode::displayModeWithName(QStringLiteral("1080i 50"));
    ASSERT_TRUE(output->setSettingsDictionary(
        {{kOutputSettingsVideoModeDescriptionKey, mode->dictionaryRepresentation()},
         {kOutputSettingsBufferFormatKey, QVariant::fromValue<uint>(kPixelFormat_422YpCbCr8)},
         {kOutputSettingsNumberOfAudioChannelsKey, QVariant::fromValue<qulonglong>(2)},
         {kOutputSettingsBitsPerAudioChannelKey, QVariant::fromValue<qulonglong>(16)},
         {QStringLiteral("freeRunning"), true}}));
    player = std::make_unique<DevicePlaybackController>();
    ASSERT_TRUE(player->selectOutputDevice(output));
  }

  // Ends the output, waits for the player to close and lets it go; nothing without a player.
  void end() {
    if (!player) return;
    player->endOutput();
    EXPECT_TRUE(TestSupport::spinMainQueueUntil([&] { return player->status() == EnginePlaybackStatusClosed; }));
    player->stopUsingEngine();
    player.reset();
  }
};
