// The editing commands' sheets on the real window, offscreen: they open without blocking, and OK
// hands their fields to the commands.

#include "LivePlaylistItem.h"
#include "PlaylistWindow.h"
#include "RealPlaylistWindow.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "VNKLiveSourceController.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// These tests drive a real window: a controller command or a menu action opens a sheet, the test
// finds it by object name, reads or fills its fields and closes it, then checks the document for
// the outcome. The fixture installs a shared live source controller holding one source, Studio,
// before a window opens, and takes it away again only after the window has closed.
class EditingDialogTest : public ::testing::Test, public RealPlaylistWindow {
 protected:
  void SetUp() override {
    VNKLiveSourceController::Environment environment;
    environment.defaults = &defaults_;
    environment.notificationCenter = &center_;
    // Device lookups answer null, so a source exists here by name alone and the tests need no real
    // input.
    environment.inputWithName = [](const QString&) { return std::shared_ptr<VNKDeviceInput>(); };
    sources_ = std::make_unique<VNKLiveSourceController>(environment);
    VNKLiveSourceController::setSharedLiveSourceController(sources_.get());
    VNKLiveSource::Ptr studio = VNKLiveSource::create();
    studio->setDisplayName(QStringLiteral("Studio"));
    sources_->insertLiveSources({studio}, {0});
  }
  void TearDown() override {
    close();
    // The shared pointer is a plain one and sources_ owns the object, so it is cleared before the
    // reset; otherwise it would dangle into the next test.
    VNKLiveSourceController::setSharedLiveSourceController(nullptr);
    sources_.reset();
  }
  template <typename T>
  T* shown(const char* name) const {
    // findChild also returns hidden widgets, so a sheet that was built but is not on screen has to
    // be turned into null here.
    T* widget = window_->findChild<T*>(QLatin1String(name));
    return widget && widget->isVisible() ? widget : nullptr;
  }

  UserDefaults defaults_{QString()};
  NotificationCenter center_;
  std::unique_ptr<VNKLiveSourceController> sources_;
};

TEST_F(EditingDialogTest, TheLiveClipSheetOpensAndItsOKMakesTheClip) {
  open(QStringLiteral("AB"));
  // Nothing could press a button if this call waited for the sheet, so the test gets further only
  // because it returns at once.
  controller_->addLiveClip();
  auto* panel = shown<QDialog>("makeLiveClipPanel");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
  auto* title = panel->findChild<QLineEdit*>(QStringLiteral("liveClipTitleField"));
  auto* source = panel->findChild<QComboBox*>(QStringLiteral("livePopupButton"));
  ASSERT_TRUE(title && source);
  EXPECT_EQ(title->text(), "Untitled Live");
  EXPECT_EQ(source->currentText(), "Studio");
  EXPECT_EQ(source->itemText(source->count() - 1), "Edit Live Sources");
  title->setText(QStringLiteral("Cam"));
  panel->findChild<QPushButton*>(QStringLiteral("makeLiveClipPanelOKButton"))->click();
  EXPECT_FALSE(panel->isVisible());
  // The two clips of "AB" and the new one make three, with the new one in front at index 0.
  ASSERT_EQ(document_->playlistItemsCount(), 3u);
  const auto live = std::dynamic_pointer_cast<LivePlaylistItem>(document_->playlistItemAtIndex(0));
  ASSERT_TRUE(live);
  EXPECT_EQ(live->displayName(), "Cam");
  EXPECT_EQ(live->liveSourceName(), "Studio");
}

TEST_F(EditingDialogTest, TheRowMenuEditsLiveClipsWithMixedNamesShownAsPlaceholder) {
  open(QStringLiteral("A"));
  PlaylistDocument::Items clips;
  for (const char* name : {"Cam 1", "Cam 2"}) {
    LivePlaylistItem::Ptr live = LivePlaylistItem::create();
    live->setDisplayName(QLatin1String(name));
    clips.push_back(live);
  }
  document_->insertClips(clips, {1, 2}, std::nullopt, true);
  window_->tableViewMenuForRows(nullptr, {1, 2});
  window_->findChild<QAction*>(QStringLiteral("editLiveClipMenuItem"))->trigger();
  auto* panel = shown<QDialog>("makeLiveClipPanel");
  ASSERT_TRUE(panel);
  auto* title = panel->findChild<QLineEdit*>(QStringLiteral("liveClipTitleField"));
  EXPECT_TRUE(title->text().isEmpty());
  EXPECT_EQ(title->placeholderText(), "<Multiple Values>");
  // The title is still empty here; taking that as a name would wipe both clips' own names.
  panel->accept();
  EXPECT_EQ(clips[0]->displayName(), "Cam 1");
  EXPECT_EQ(clips[1]->displayName(), "Cam 2");
}

TEST_F(EditingDialogTest, TheStillImageSheetKeepsItsValueAndTheOfflinePanelIsTheToolkitsOwn) {
  open(QStringLiteral("AB"));
  document_->playlistItemAtIndex(1)->setIsStillImage(true);
  window_->selectRows({1});
  controller_->setImageDuration();
  auto* panel = shown<QDialog>("stillImageDurationPanel");
  ASSERT_TRUE(panel);
  panel->findChild<QDoubleSpinBox*>(QStringLiteral("stillImageDurationTextField"))->setValue(12);
  panel->accept();
  EXPECT_DOUBLE_EQ(document_->playlistItemAtIndex(1)->durationInSeconds(), 12);
  controller_->setImageDuration();
  ASSERT_TRUE(shown<QDialog>("stillImageDurationPanel"));
  // panel is the pointer from the first opening, so this relies on accepting the sheet to hide it
  // and not delete it.
  EXPECT_DOUBLE_EQ(panel->findChild<QDoubleSpinBox*>(QStringLiteral("stillImageDurationTextField"))->value(), 12);
  panel->reject();

  controller_->addOfflineClip();
  auto* save = shown<QFileDialog>("offlineClipPanel");
  ASSERT_TRUE(save);
  // A native dialog has no child widgets to search, so the duration field looked up below needs
  // Qt's own.
  EXPECT_TRUE(save->testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_TRUE(save->testOption(QFileDialog::DontConfirmOverwrite));
  EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_TRUE(save->findChild<QDoubleSpinBox*>(QStringLiteral("offlineDurationTextField")));
  save->reject();
  EXPECT_EQ(document_->playlistItemsCount(), 2u);
  EXPECT_TRUE(window_->findChild<QAction*>(QStringLiteral("checkForMissingClipsAction")));
}

}  // namespace
