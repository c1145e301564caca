/*
 * Feeds queued PCM buffers to a QAudioSink that is touched only on a worker thread. The owner's
 * calls change the queue and the flags under the worker's mutex, while a repeating timer on the
 * thread runs pumpOnce, which writes from the head buffer and gives it back when its last byte is
 * in the sink. start and pause post their sink work and return at once; reset and dispose wait for
 * the thread. create returns an output whose sink is already open but suspended, and the
 * destructor relies on dispose to end the thread.
 */
#include "PreviewAudioSinkOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <deque>
#include <mutex>
#include <vector>

namespace {

// How often the thread moves queued sound into the sink.
constexpr int kPumpMilliseconds = 10;

}  // namespace

// Everything of the sink lives on the output's thread; the owner's calls go there and wait.
struct PreviewAudioSinkOutput::Worker {
  QAudioDevice device;
  QAudioFormat format;
  BufferReturned bufferReturned;
  QThread thread;
  // Jobs sent to this object run on its thread. The sink and the timer are its children, so
  // deleting it deletes both.
  QObject* context = nullptr;  // on the thread: the sink, the timer
  QAudioSink* sink = nullptr;
  QIODevice* io = nullptr;
  QTimer* pump = nullptr;

  std::mutex mutex;
  std::vector<std::unique_ptr<Buffer>> buffers;
  std::deque<Buffer*> queue;
  // Read and changed only on the output's thread, by pumpOnce and by reset's job.
  uint32_t written = 0;  // bytes of the head buffer already in the sink
  bool started = false;
  bool paused = false;
  bool disposed = false;

  // Runs `job` on the thread and waits for it.
  template <typename Job>
  void onThread(Job job) {
    if (!context) return;
    // A blocking queued call to the thread one is already on would wait for itself, so the job
    // runs directly. That happens when the owner calls reset from within the buffer callback.
    if (QThread::currentThread() == &thread) {
      job();
      return;
    }
    QMetaObject::invokeMethod(context, job, Qt::BlockingQueuedConnection);
  }
  // Runs `job` on the thread later, without waiting (the callers may hold locks the callback takes).
  template <typename Job>
  void onThreadLater(Job job) {
    if (context) QMetaObject::invokeMethod(context, job, Qt::QueuedConnection);
  }

  // Called without the mutex held, since the owner may queue the buffer again from the callback
  // and enqueueBuffer takes that mutex.
  void handBack(Buffer* buffer) {
    if (bufferReturned) bufferReturned(buffer);
  }

  // On the thread: as much of the queue as the sink has room for.
  void pumpOnce() {
    if (!io || !sink) return;
    for (;;) {
      Buffer* head = nullptr;
      {
        // The flags and the head are read afresh on each round, so a pause or a newly queued
        // buffer takes effect between two writes.
        std::lock_guard lock(mutex);
        if (!started || paused || queue.empty()) return;
        head = queue.front();
      }
      const qint64 room = sink->bytesFree();
      if (room <= 0) return;
      // With a 4000-byte buffer and room for 1500, the first write leaves written at 1500; once
      // the sink is full the function returns, and a later tick goes on from byte 1500. A buffer
      // of size 0 writes nothing and is handed back straight away.
      const qint64 left = qint64(head->size) - qint64(written);
      const qint64 wrote = left > 0 ? io->write(reinterpret_cast<const char*>(head->data.get()) + written,
                                                std::min(room, left))
                                    : 0;
      if (wrote < 0) return;
      written += uint32_t(wrote);
      // Progress means another try for the rest; a write that took nothing waits for the next tick
      // instead of spinning.
      if (written < head->size && wrote > 0) continue;
      if (written < head->size) return;
      {
        std::lock_guard lock(mutex);
        // The mutex was free during the write, so dispose may have emptied the queue from another
        // thread. The buffer is then not handed back.
        if (queue.empty() || queue.front() != head) continue;
        queue.pop_front();
        written = 0;
      }
      handBack(head);
    }
  }
};

PreviewAudioOutputFactory PreviewAudioSinkOutput::factory() {
  return [](const AudioStreamBasicDescription& format, BufferReturned bufferReturned) {
    return create(format, std::move(bufferReturned));
  };
}

std::unique_ptr<PreviewAudioOutput> PreviewAudioSinkOutput::create(const AudioStreamBasicDescription& format,
                                                                   BufferReturned bufferReturned) {
  if (!QCoreApplication::instance() || format.mBitsPerChannel != 16 || format.mChannelsPerFrame == 0) return nullptr;
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return nullptr;
  QAudioFormat audioFormat;
  audioFormat.setSampleRate(int(format.mSampleRate));
  audioFormat.setChannelCount(int(format.mChannelsPerFrame));
  audioFormat.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(audioFormat)) return nullptr;

  auto worker = std::make_unique<Worker>();
  worker->device = device;
  worker->format = audioFormat;
  worker->bufferReturned = std::move(bufferReturned);
  worker->thread.setObjectName(QStringLiteral("previewAudio"));
  worker->thread.start();
  worker->context = new QObject;
  // The object is moved by the thread that made it, as Qt requires; the job below then creates the
  // sink and the timer on the worker thread itself.
  worker->context->moveToThread(&worker->thread);
  bool made = false;
  Worker* w = worker.get();
  w->onThread([w, &made] {
    w->sink = new QAudioSink(w->device, w->format, w->context);
    w->io = w->sink->start();
    if (!w->io || w->sink->error() != QAudio::NoError) return;
    // Suspended at once, so the sink stays silent until start() resumes it.
    w->sink->suspend();
    w->pump = new QTimer(w->context);
    w->pump->setInterval(kPumpMilliseconds);
    QObject::connect(w->pump, &QTimer::timeout, w->context, [w] { w->pumpOnce(); });
    w->pump->start();
    made = true;
  });
  // Wrapped before `made` is checked, so that on failure the destructor's dispose also stops the
  // thread; destroying a QThread that still runs is fatal.
  auto output = std::unique_ptr<PreviewAudioSinkOutput>(new PreviewAudioSinkOutput(std::move(worker)));
  if (!made) return nullptr;  // disposed by the destructor
  return output;
}

PreviewAudioSinkOutput::PreviewAudioSinkOutput(std::unique_ptr<Worker> worker) : worker_(std::move(worker)) {}

PreviewAudioSinkOutput::~PreviewAudioSinkOutput() { dispose(); }

PreviewAudioOutput::Buffer* PreviewAudioSinkOutput::allocateBuffer(uint32_t capacity) {
  auto buffer = std::make_unique<Buffer>();
  buffer->data = std::make_unique<uint8_t[]>(capacity);
  buffer->capacity = capacity;
  std::lock_guard lock(worker_->mutex);
  if (worker_->disposed) return nullptr;
  // The vector holds pointers to the buffers, so the address returned here stays valid when the
  // vector grows.
  worker_->buffers.push_back(std::move(buffer));
  return worker_->buffers.back().get();
}

bool PreviewAudioSinkOutput::enqueueBuffer(Buffer* buffer) {
  if (!buffer || buffer->size > buffer->capacity) return false;
  std::lock_guard lock(worker_->mutex);
  if (worker_->disposed) return false;
  // Nothing is woken here: the pump's next tick finds the buffer. Before start, buffers just
  // collect in the queue.
  worker_->queue.push_back(buffer);
  return true;
}

bool PreviewAudioSinkOutput::start() {
  Worker* w = worker_.get();
  {
    std::lock_guard lock(w->mutex);
    if (w->disposed) return false;
    w->started = true;
    w->paused = false;
  }
  w->onThreadLater([w] {
    if (w->sink) w->sink->resume();
    // Starts feeding right away instead of waiting for the timer.
    w->pumpOnce();
  });
  return true;
}

void PreviewAudioSinkOutput::pause() {
  Worker* w = worker_.get();
  {
    std::lock_guard lock(w->mutex);
    if (w->disposed) return;
    // The flag keeps pumpOnce from writing more, while the posted suspend holds what the sink
    // already took.
    w->paused = true;
  }
  w->onThreadLater([w] {
    if (w->sink) w->sink->suspend();
  });
}

void PreviewAudioSinkOutput::stop() {
  // What is queued still goes into the sink, which plays it out.
}

void PreviewAudioSinkOutput::reset() {
  Worker* w = worker_.get();
  w->onThread([w] {
    std::deque<Buffer*> dropped;
    {
      std::lock_guard lock(w->mutex);
      if (w->disposed) return;
      // Taken out under the mutex but handed back after it is released, so that the callback can
      // queue them again.
      dropped.swap(w->queue);
      w->written = 0;
    }
    if (w->sink) {
      const bool wasSuspended = w->sink->state() == QAudio::SuspendedState;
      w->sink->reset();
      // Resetting the sink ends its push device, so a new one is fetched here. Starting also makes
      // the sink active, hence the suspend that follows if it was suspended before.
      w->io = w->sink->start();
      if (wasSuspended) w->sink->suspend();
    }
    for (Buffer* buffer : dropped) w->handBack(buffer);
  });
}

void PreviewAudioSinkOutput::dispose() {
  Worker* w = worker_.get();
  if (!w) return;
  {
    std::lock_guard lock(w->mutex);
    if (w->disposed) return;
    // Set before the thread is asked to clean up: from here on enqueueBuffer, allocateBuffer and
    // start refuse, and a pump under way finds an empty queue.
    w->disposed = true;
    w->queue.clear();
  }
  w->onThread([w] {
    if (w->pump) w->pump->stop();
    if (w->sink) w->sink->stop();
    delete w->context;  // the sink and the timer with it
    w->context = nullptr;
    w->sink = nullptr;
    w->pump = nullptr;
    w->io = nullptr;
  });
  if (w->context) {
    delete w->context;
    w->context = nullptr;
  }
  w->thread.quit();
  if (QThread::currentThread() != &w->thread) w->thread.wait();
}
