#pragma once

#include <QAudioDevice>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class VNKSoftwareMonitorFeed;

// The software output's monitor window and sound, as the output drives them from whichever thread
// starts and stops it. The window and the sound device live on the GUI thread: start and stop only
// post work there and return at once.
//
// A process shows pictures only when its application object is a QApplication, and plays sound
// only when it is a QGuiApplication, in both cases on a real display (not the "offscreen" or
// "minimal" platform). Elsewhere (tests, the probe) start hands out no feed and nothing is made.
class VNKSoftwareMonitor {
 public:
  struct Options {
    bool monitorEnabled = true;
    // A screen index (number) or a screen name; anything else means the primary screen.
    QVariant monitorScreen;
    bool monitorFullScreen = false;
    bool audioOutputEnabled = true;
    // The sound device's description; empty for the default device.
    QString audioOutputDevice;
  };

  static bool canShowPictures();
  static bool canPlaySound();

  // What this process can do: show pictures, play sound, and which sound device a description
  // finds (a null device for none; no lookup on a machine without sound devices).
  struct Environment {
    bool showsPictures = false;
    bool playsSound = false;
    std::function<QAudioDevice(const QString& deviceName)> soundDevice;
  };
  // canShowPictures, canPlaySound and the machine's sound devices.
  static Environment systemEnvironment();

  explicit VNKSoftwareMonitor(Environment environment = systemEnvironment());
  // The window and the sound device go (on the GUI thread, later).
  ~VNKSoftwareMonitor();
  VNKSoftwareMonitor(const VNKSoftwareMonitor&) = delete;
  VNKSoftwareMonitor& operator=(const VNKSoftwareMonitor&) = delete;

  // As the output starts: the feed its frame thread fills, or null when this process shows and
  // plays nothing with these options. `aspectRatio` is the shown width over the height.
  std::shared_ptr<VNKSoftwareMonitorFeed> start(const Options& options, double aspectRatio);
  // As the output stops: the sound stops and the window, which stays, shows black.
  void stop();

 private:
  struct GuiObjects;
  const Environment environment_;
  std::shared_ptr<GuiObjects> gui_;  // its contents are touched on the GUI thread only
};
