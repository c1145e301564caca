/*
 * Pins a document behind a shared lock for other threads; cutting the link takes the exclusive
 * lock, so it waits for them.
 */
#include "PlaylistDocumentLink.h"

#include <mutex>
#include <utility>

PlaylistDocumentLink::Hold::Hold(std::shared_ptr<const PlaylistDocumentLink> link) : link_(std::move(link)) {
  if (!link_) return;
  lock_ = std::shared_lock(link_->mutex_);
  document_ = link_->document_.load();
  if (!document_) lock_.unlock();
}

void PlaylistDocumentLink::cut() {
  std::unique_lock lock(mutex_);
  document_.store(nullptr);
}
