/*
 * Runs one worker thread that sleeps until wake() or the destructor raises a flag, then takes a
 * picture from the current feed, converts it and leaves the numbered image before calling ready_.
 * The mutex covers the two flags, the feed and its number, and is held just for short copies.
 */
#include "VNKSoftwareMonitorConverter.h"

#include "PixelBuffer.h"
#include "VNKSoftwareMonitorFeed.h"
#include "VNKSoftwarePictureConverter.h"

VNKSoftwareMonitorConverter::VNKSoftwareMonitorConverter(Convert convert, std::function<void()> ready)
    : convert_(convert ? std::move(convert) : Convert(&VNKSoftwarePictureConverter::imageFromPixelBuffer)),
      ready_(std::move(ready)),
      thread_([this] { run(); }) {}

VNKSoftwareMonitorConverter::~VNKSoftwareMonitorConverter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  woken_.notify_one();
  thread_.join();
}

uint64_t VNKSoftwareMonitorConverter::setFeed(std::shared_ptr<VNKSoftwareMonitorFeed> feed) {
  std::lock_guard lock(mutex_);
  feed_ = std::move(feed);
  return ++feedNumber_;
}

void VNKSoftwareMonitorConverter::wake() {
  {
    std::lock_guard lock(mutex_);
    wakeRequested_ = true;
  }
  woken_.notify_one();
}

void VNKSoftwareMonitorConverter::run() {
  for (;;) {
    std::shared_ptr<VNKSoftwareMonitorFeed> feed;
    uint64_t number = 0;
    {
      std::unique_lock lock(mutex_);
      // The flags outlive the notification, so a wake that comes during a conversion is seen on
      // the next pass; several such wakes merge into one.
      woken_.wait(lock, [this] { return wakeRequested_ || stopping_; });
      if (stopping_) return;
      wakeRequested_ = false;
      feed = feed_;
      // Feed and number are copied under one lock, so an image cannot carry the number of a feed
      // set later.
      number = feedNumber_;
    }
    // Converted outside the lock: setFeed and wake never wait for a picture.
    std::shared_ptr<const PixelBuffer> picture;
    if (!feed || !feed->pictures().take(&picture) || !picture) continue;
    QImage image = convert_(*picture);
    picture.reset();
    if (image.isNull()) continue;
    images_.put(Image{std::move(image), number});
    if (ready_) ready_();
  }
}
