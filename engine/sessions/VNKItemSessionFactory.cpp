/*
 * Maps an item's kind to the session class that plays it, drawing the file URL or the live source
 * from the item's dictionary and passing on the delegate and its queue.
 */
#include "VNKItem.h"

#include <QUrl>

#include "VNKDecompressionSession.h"
#include "VNKItemKeys.h"
#include "VNKLiveInputSession.h"
#include "VNKLiveSource.h"
#include "VNKSessionBase.h"

std::shared_ptr<VNKSessionBase> VNKItem::defaultSessionFactory(const VNKItem& item,
                                                               std::weak_ptr<VNKDecompressionSessionDelegate> delegate,
                                                               const std::shared_ptr<DispatchQueue>& delegateQueue) {
  switch (item.sessionKind()) {
    case SessionKind::File:
      return VNKDecompressionSession::initWithFileURL(item.itemDictionary().value(kItemURLKey).toUrl(),
                                                      std::move(delegate), delegateQueue);
    case SessionKind::LiveEvent:
      return VNKDecompressionSession::initWithLiveEventAndDelegate(std::move(delegate), delegateQueue);
    // A missing entry, or one of another type, converts to a null live source; initWithLiveSource
    // then answers null and the item has no session.
    case SessionKind::LiveInput:
      return VNKLiveInputSession::initWithLiveSource(
          item.itemDictionary().value(kItemLiveSourceKey).value<VNKLiveSource::Ptr>(), std::move(delegate),
          delegateQueue);
  }
  return nullptr;
}
