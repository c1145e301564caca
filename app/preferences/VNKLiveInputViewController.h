#pragma once

#include "PreferencesServices.h"

#include <QObject>
#include <QSize>
#include <QString>

class PlaybackController;

// The Sources pane: the list of live sources with their add, rename, configure, enable and remove
// commands, and the popover that binds a source to a capture input. Names are unique and an input
// serves at most one enabled source. Main thread.
class VNKLiveInputViewController : public QObject {
  Q_OBJECT

 public:
  explicit VNKLiveInputViewController(const PreferencesServices& services, QObject* parent = nullptr);
  ~VNKLiveInputViewController() override;

  QString identifier() const { return QStringLiteral("LiveInputIdentifier"); }
  QSize minimumContentViewSize() const { return {150, 100}; }
  bool canCloseWindowOrChangePane() const { return true; }

  // Judges the video formats of the inputs (the current player); not owned.
  PlaybackController* liveInputControllerDelegate() const { return liveInputControllerDelegate_; }
  void setLiveInputControllerDelegate(PlaybackController* delegate) { liveInputControllerDelegate_ = delegate; }

 private:
  const PreferencesServices& services_;
  PlaybackController* liveInputControllerDelegate_ = nullptr;
};
