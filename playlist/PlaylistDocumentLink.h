#pragma once

#include <atomic>
#include <memory>
#include <shared_mutex>

class PlaylistDocument;

// An item's weak reference to its document. The document makes one link for its life and cuts
// it as it goes away; items keep the link, so an item that outlives its document (queued in the
// engine, copied, on the pasteboard) finds none instead of a freed one.
//
// On the main thread, where documents go away, `document()` is enough. Any other thread holds
// the document with `hold`: the document's destructor waits for the hold to end before it frees
// anything, and once it has begun no new hold finds it.
class PlaylistDocumentLink {
 public:
  explicit PlaylistDocumentLink(PlaylistDocument* document) : document_(document) {}
  PlaylistDocumentLink(const PlaylistDocumentLink&) = delete;
  PlaylistDocumentLink& operator=(const PlaylistDocumentLink&) = delete;

  PlaylistDocument* document() const { return document_.load(); }

  // The document kept from going away while the hold lives; none when the link was cut.
  class Hold {
   public:
    Hold() = default;
    explicit Hold(std::shared_ptr<const PlaylistDocumentLink> link);
    Hold(Hold&&) noexcept = default;
    Hold& operator=(Hold&&) = delete;

    PlaylistDocument* get() const { return document_; }
    PlaylistDocument* operator->() const { return document_; }
    explicit operator bool() const { return document_ != nullptr; }

   private:
    std::shared_ptr<const PlaylistDocumentLink> link_;
    std::shared_lock<std::shared_mutex> lock_;
    PlaylistDocument* document_ = nullptr;
  };

  // Called by the document as it goes away: waits for the holds to end, then no hold finds it.
  void cut();

 private:
  mutable std::shared_mutex mutex_;
  std::atomic<PlaylistDocument*> document_;
};
