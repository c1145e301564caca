#include "VNKItem.h"

#include "VNKSessionBase.h"

std::shared_ptr<VNKSessionBase> VNKItem::defaultSessionFactory(const VNKItem& item,
                                                               std::weak_ptr<VNKDecompressionSessionDelegate> delegate,
                                                               const std::shared_ptr<DispatchQueue>& delegateQueue) {
  (void)delegate;
  (void)delegateQueue;
  switch (item.sessionKind()) {
    case SessionKind::File:
    case SessionKind::LiveEvent:
      // VNKDecompressionSession for the item's "itemURL", or for a live event, goes here.
      return nullptr;
    case SessionKind::LiveInput:
      // VNKLiveInputSession with the item's "itemLiveSource" goes here.
      return nullptr;
  }
  return nullptr;
}
