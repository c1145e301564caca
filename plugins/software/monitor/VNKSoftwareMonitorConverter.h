#pragma once

#include <QImage>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "VNKSoftwareMailbox.h"

class PixelBuffer;
class VNKSoftwareMonitorFeed;

// Turns the feed's pictures into images for the monitor window on a thread of its own, so that
// neither the window's paint nor its thread converts: when woken it takes the latest picture of
// the feed, converts it once and leaves the image in a one-deep mailbox, marked with the feed it
// came from. The owner sets the feed and takes the images on its thread; wake() is for any thread.
class VNKSoftwareMonitorConverter {
 public:
  using Convert = std::function<QImage(const PixelBuffer&)>;
  struct Image {
    QImage image;
    uint64_t feed = 0;  // the feed's number (setFeed's answer) the picture came from
  };

  // `convert` makes an image of a picture (by default VNKSoftwarePictureConverter's); `ready`
  // runs on the converting thread after each image is left.
  VNKSoftwareMonitorConverter(Convert convert, std::function<void()> ready);
  // Waits for the picture being converted, if any.
  ~VNKSoftwareMonitorConverter();
  VNKSoftwareMonitorConverter(const VNKSoftwareMonitorConverter&) = delete;
  VNKSoftwareMonitorConverter& operator=(const VNKSoftwareMonitorConverter&) = delete;

  // The feed to take pictures from (none: nothing more is converted); answers its number.
  uint64_t setFeed(std::shared_ptr<VNKSoftwareMonitorFeed> feed);
  // A picture may wait in the feed.
  void wake();
  VNKSoftwareMailbox<Image>& images() { return images_; }

 private:
  void run();

  const Convert convert_;
  const std::function<void()> ready_;
  VNKSoftwareMailbox<Image> images_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool wakeRequested_ = false;
  bool stopping_ = false;
  std::shared_ptr<VNKSoftwareMonitorFeed> feed_;
  uint64_t feedNumber_ = 0;
  std::thread thread_;  // last: it starts once the rest is made
};
