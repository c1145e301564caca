#pragma once

#include "ContactSupportView.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include <functional>
#include <memory>

class ContactSupportTableModel;
class ContactSupportWindowController;
class ContactSupportWindowTarget;
class QDialog;

// The contact-support wizard's window in Qt Widgets: the frame (title, the navigation area with
// its five pages, Continue and Back, the information line, the version label) and three sheets,
// every control reachable by its outlet name. It mirrors what the controller sets and hands each
// user action to the controller's operation of the same name; setting a control never reports
// back. Frames are in the coordinates of the control's parent, y downwards.
class ContactSupportWindow : public QWidget, public ContactSupportView {
  Q_OBJECT

 public:
  // The window's content size before the documents area is added.
  static constexpr int kContentWidth = 700;
  static constexpr int kContentHeight = 446;
  // The documents-involved area's height; the controller grows the window by it less 30.
  static constexpr int kDocumentsAreaHeight = 110;

  // `target` (not owned) receives the user's actions and answers the tables' data; nullptr for none.
  explicit ContactSupportWindow(ContactSupportWindowTarget* target, QWidget* parent = nullptr);
  ~ContactSupportWindow() override;

  void setTarget(ContactSupportWindowTarget* target);
  // Opens links; QDesktopServices by default.
  void setUrlOpener(std::function<void(const QUrl&)> opener) { urlOpener_ = std::move(opener); }

  // The control or sheet of an outlet name; nullptr before loadWindow or for an unknown name.
  QWidget* outlet(const QString& name) const;
  template <typename Widget>
  Widget* outletAs(const QString& name) const {
    return qobject_cast<Widget*>(outlet(name));
  }
  QWidget* contents() const { return contents_; }
  QPropertyAnimation* shakeAnimation() const { return shake_; }
  // Shakes what a window may move on `platformName`: the window itself, or its contents.
  void shakeWindowOn(const QString& platformName);

  // The colour each ContactSupportView colour is drawn in.
  static QColor colorFor(Color color);
  // "Lucida Grande" at 13 points where installed, else the system's sans font at that size.
  static QFont descriptionFont();

  // ContactSupportView.
  void loadWindow() override;
  bool isWindowLoaded() const override { return loaded_; }
  void showWindow() override;
  void closeWindow() override;
  bool isWindowVisible() const override { return isVisible(); }
  QRectF windowFrame() const override;
  void setWindowFrame(const QRectF& frame) override;
  double contentWidth() const override;
  void shakeWindow() override;
  void loadDocumentInterface() override;
  void layoutProfilerView(bool withUserInformation, bool documentsAreaShown) override;
  void layoutUpdateView(bool documentsAreaShown) override;

  void setHidden(const QString& outlet, bool hidden) override;
  bool isHidden(const QString& outlet) const override;
  void setAlpha(const QString& outlet, double alpha, bool animated) override;
  double alpha(const QString& outlet) const override;
  void setEnabled(const QString& outlet, bool enabled) override;
  bool isEnabled(const QString& outlet) const override;
  void setTextColor(const QString& outlet, Color color) override;
  Color textColor(const QString& outlet) const override;
  void setStringValue(const QString& outlet, const QString& text) override;
  QString stringValue(const QString& outlet) const override;
  void setFrame(const QString& outlet, const QRectF& frame) override;
  QRectF frame(const QString& outlet) const override;
  void setAnimating(const QString& outlet, bool animating) override;
  void makeFirstResponder(const QString& outlet) override;
  QString firstResponder() const override;

  void setState(const QString& outlet, bool on) override;
  bool state(const QString& outlet) const override;
  void setItemRepresentedObjects(const QString& outlet, const QStringList& objects) override;
  void selectItemAtIndex(const QString& outlet, int index) override;
  int indexOfSelectedItem(const QString& outlet) const override;
  QString titleOfSelectedItem(const QString& outlet) const override;
  QString representedObjectOfSelectedItem(const QString& outlet) const override;
  void selectRow(const QString& outlet, int row) override;
  int selectedRow(const QString& outlet) const override;
  void setRowEnabled(const QString& outlet, int row, bool enabled) override;
  bool isRowEnabled(const QString& outlet, int row) const override;
  void deselectAll(const QString& outlet) override;
  void reloadData(const QString& outlet) override;
  void setDateValue(const QString& outlet, const QDateTime& date) override;
  QDateTime dateValue(const QString& outlet) const override;
  void setMinDate(const QString& outlet, const QDateTime& date) override;
  void setMaxDate(const QString& outlet, const QDateTime& date) override;
  void setHyperlink(const QString& outlet, const QString& string) override;
  void setHTML(const QString& outlet, const QString& html) override;

  void beginSheet(const QString& sheet) override;
  void endSheet(const QString& sheet) override;
  bool isSheetVisible(const QString& sheet) const override;

  void openURL(const QUrl& url) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Building, in ContactSupportWindowPages.cpp.
  void buildFrame();
  void buildChoicePage();
  void buildDescriptionPage();
  void buildDocumentsArea();
  void buildTicketsPage();
  void buildReplyPage();
  void buildResultPage();
  void buildSheets();
  void connectActions();
  void layoutContents();
  void register_(const char* name, QWidget* widget);
  QWidget* page(const char* name) const;

  QWidget* require(const QString& outlet) const;  // warns for an unknown outlet
  ContactSupportTableModel* tableModel(const QString& outlet) const;
  void linkActivated(const QString& link);
  void shakeTo(QWidget* target);

  ContactSupportWindowTarget* target_ = nullptr;
  std::unique_ptr<ContactSupportWindowTarget> ownedTarget_;  // set by makeContactSupportWindow
  std::function<void(const QUrl&)> urlOpener_;
  bool loaded_ = false;
  QWidget* contents_ = nullptr;
  QHash<QString, QPointer<QWidget>> outlets_;
  QHash<QString, QDialog*> sheets_;
  QHash<QString, ContactSupportTableModel*> tables_;
  QHash<QWidget*, QPointer<QPropertyAnimation>> alphaAnimations_;
  QPointer<QPropertyAnimation> shake_;
  QPoint shakeOrigin_;
  QPointer<QWidget> shakeTarget_;
  // The blocks without outlets that the page layouts place.
  QWidget* attachBlock_ = nullptr;
  QWidget* occuredBlock_ = nullptr;
  QWidget* gatherIntroLabel_ = nullptr;
  QWidget* replyAttachBlock_ = nullptr;
  QWidget* replyOccuredBlock_ = nullptr;
  // The last page layouts asked for, done again when the window's height changes.
  bool profilerWithUserInformation_ = true;
  bool profilerDocumentsShown_ = false;
  bool updateDocumentsShown_ = false;

  friend ContactSupportView* makeContactSupportWindow(ContactSupportWindowController* controller);
};

// The wizard's window, made when the controller first needs it: a window whose actions reach
// `controller`, set as its view. The caller owns it and lets it go before the controller.
ContactSupportView* makeContactSupportWindow(ContactSupportWindowController* controller);
