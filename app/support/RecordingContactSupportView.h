#pragma once

#include "ContactSupportView.h"

#include <QDateTime>
#include <QMap>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

class ContactSupportWindowController;

// A contact-support window without widgets: every property the controller sets is kept in maps
// and every call is logged. The "user" calls act as a user would on the real window: they change
// the control and then fire the controller's action or delegate hook. Tests and the probe use it.
class RecordingContactSupportView : public ContactSupportView {
 public:
  // The titles of the occurrence pop-ups' items and of the requester-type pop-up's items.
  static QStringList occurrenceItemTitles();
  static QStringList requesterTypeItemTitles();
  // Buttons of the layout that have no outlet, as clickButton knows them.
  static constexpr char addDocumentButton[] = "addDocumentButton";
  static constexpr char cancelUploadButton[] = "cancelUploadButton";
  static constexpr char closeExplanationButton[] = "closeExplanationButton";
  static constexpr char viewTicketOnlineButton[] = "viewTicketOnlineButton";

  explicit RecordingContactSupportView(double contentWidth = 640.0);

  // The controller the user calls reach; not owned.
  void setController(ContactSupportWindowController* controller) { controller_ = controller; }

  // ContactSupportView
  void loadWindow() override;
  bool isWindowLoaded() const override { return loaded_; }
  void showWindow() override;
  void closeWindow() override;
  bool isWindowVisible() const override { return visible_; }
  QRectF windowFrame() const override { return windowFrame_; }
  void setWindowFrame(const QRectF& frame) override;
  double contentWidth() const override { return contentWidth_; }
  void shakeWindow() override;
  void loadDocumentInterface() override;
  void layoutProfilerView(bool withUserInformation, bool documentsAreaShown) override;
  void layoutUpdateView(bool documentsAreaShown) override;

  void setHidden(const QString& outlet, bool hidden) override;
  bool isHidden(const QString& outlet) const override { return hidden_.value(outlet, false); }
  void setAlpha(const QString& outlet, double alpha, bool animated) override;
  double alpha(const QString& outlet) const override { return alpha_.value(outlet, 1.0); }
  void setEnabled(const QString& outlet, bool enabled) override;
  bool isEnabled(const QString& outlet) const override { return enabled_.value(outlet, true); }
  void setTextColor(const QString& outlet, Color color) override;
  Color textColor(const QString& outlet) const override { return colors_.value(outlet, Color::Black); }
  void setStringValue(const QString& outlet, const QString& text) override;
  QString stringValue(const QString& outlet) const override { return texts_.value(outlet); }
  void setFrame(const QString& outlet, const QRectF& frame) override;
  QRectF frame(const QString& outlet) const override { return frames_.value(outlet); }
  void setAnimating(const QString& outlet, bool animating) override;
  void makeFirstResponder(const QString& outlet) override;
  QString firstResponder() const override { return firstResponder_; }

  void setState(const QString& outlet, bool on) override;
  bool state(const QString& outlet) const override { return states_.value(outlet, false); }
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
  QDateTime dateValue(const QString& outlet) const override { return dates_.value(outlet); }
  void setMinDate(const QString& outlet, const QDateTime& date) override;
  void setMaxDate(const QString& outlet, const QDateTime& date) override;
  void setHyperlink(const QString& outlet, const QString& string) override;
  void setHTML(const QString& outlet, const QString& html) override;

  void beginSheet(const QString& sheet) override;
  void endSheet(const QString& sheet) override;
  bool isSheetVisible(const QString& sheet) const override { return sheets_.contains(sheet); }

  void openURL(const QUrl& url) override;

  // What was recorded.
  const QStringList& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }
  int shakeCount() const { return shakeCount_; }
  bool isAnimating(const QString& outlet) const { return animating_.value(outlet, false); }
  bool wasAlphaAnimated(const QString& outlet) const { return alphaAnimated_.value(outlet, false); }
  QStringList itemTitles(const QString& outlet) const;
  QStringList itemRepresentedObjects(const QString& outlet) const { return representedObjects_.value(outlet); }
  QDateTime minDate(const QString& outlet) const { return minDates_.value(outlet); }
  QDateTime maxDate(const QString& outlet) const { return maxDates_.value(outlet); }
  bool hasMaxDate(const QString& outlet) const { return maxDates_.value(outlet).isValid(); }
  // The strings made links in each outlet's text, in the order they were made.
  QStringList hyperlinks(const QString& outlet) const { return hyperlinks_.value(outlet); }
  QString html(const QString& outlet) const { return html_.value(outlet); }
  QList<QUrl> openedURLs() const { return openedURLs_; }
  QStringList sheetsBegun() const { return sheetsBegun_; }
  int reloadCount(const QString& table) const { return reloads_.value(table, 0); }
  bool documentInterfaceLoaded() const { return documentInterfaceLoaded_; }
  bool profilerLayoutWithUserInformation() const { return profilerWithUserInformation_; }
  bool profilerLayoutWithDocuments() const { return profilerWithDocuments_; }
  bool updateLayoutWithDocuments() const { return updateWithDocuments_; }
  int loadCount() const { return loadCount_; }

  // User calls: each changes the control and fires the controller's action or hook.
  // Types into a text field (the controller's text-change hook; the e-mail field's check) or a
  // description text view (its did-change hook).
  void typeText(const QString& outlet, const QString& text);
  // Ends editing of a text field: the end-editing hook, then the field's action.
  void endEditing(const QString& outlet);
  // typeText then endEditing.
  void enterText(const QString& outlet, const QString& text);
  // Chooses a pop-up's item and fires its action.
  void choosePopUpItem(const QString& outlet, int index);
  // Flips a check box and fires its action, when it has one.
  void clickCheckBox(const QString& outlet);
  // Sets a check box to a state, firing its action when the state changes.
  void setCheckBox(const QString& outlet, bool on);
  // Picks a date in a date picker and fires its action.
  void pickDate(const QString& outlet, const QDateTime& date);
  // Chooses a row of the choice matrix and fires contactTypeChose.
  void chooseMatrixRow(int row);
  // Selects a table row (-1 for none) and tells the controller of the selection change.
  void chooseTableRow(const QString& table, int row);
  // Ticks or clears the "selected" box of a row of the ticket list.
  void markTicket(int row, bool marked);
  // Presses a button; false (and nothing happens) when it is hidden or disabled.
  bool clickContinue();
  bool clickBack();
  bool clickButton(const QString& outlet);

 private:
  void log(const QString& call);
  ContactSupportWindowController* controller_ = nullptr;
  double contentWidth_;
  bool loaded_ = false;
  bool visible_ = false;
  int loadCount_ = 0;
  QRectF windowFrame_;
  int shakeCount_ = 0;
  bool documentInterfaceLoaded_ = false;
  bool profilerWithUserInformation_ = false;
  bool profilerWithDocuments_ = false;
  bool updateWithDocuments_ = false;
  QMap<QString, bool> hidden_;
  QMap<QString, double> alpha_;
  QMap<QString, bool> alphaAnimated_;
  QMap<QString, bool> enabled_;
  QMap<QString, Color> colors_;
  QMap<QString, QString> texts_;
  QMap<QString, QRectF> frames_;
  QMap<QString, bool> animating_;
  QMap<QString, bool> states_;
  QMap<QString, QStringList> representedObjects_;
  QMap<QString, int> selectedItems_;
  QMap<QString, int> selectedRows_;
  QMap<QString, QSet<int>> disabledRows_;
  QMap<QString, int> reloads_;
  QMap<QString, QDateTime> dates_;
  QMap<QString, QDateTime> minDates_;
  QMap<QString, QDateTime> maxDates_;
  QMap<QString, QStringList> hyperlinks_;
  QMap<QString, QString> html_;
  QSet<QString> sheets_;
  QStringList sheetsBegun_;
  QString firstResponder_;
  QList<QUrl> openedURLs_;
  QStringList calls_;
};
