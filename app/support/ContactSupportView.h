#pragma once

#include <QDateTime>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>

// The window of the contact-support wizard as its controller sees it: controls named by the
// layout's outlet names (ContactSupportOutlets.h), set and read one property at a time. The
// widgets mirror what they are told; the controller decides everything. A headless recording view
// stands in for the widgets in tests and in the probe.
// Frames are in points with y pointing down: the window's on the screen, a control's in its parent.
class ContactSupportView {
 public:
  enum class Color { Black, Red, Blue, Verified /* calibrated 1/255, 123/255, 2/255 */ };

  virtual ~ContactSupportView() = default;

  // The window.
  virtual void loadWindow() = 0;  // builds the controls once; the controller then sets them up
  virtual bool isWindowLoaded() const = 0;
  virtual void showWindow() = 0;
  virtual void closeWindow() = 0;
  virtual bool isWindowVisible() const = 0;
  virtual QRectF windowFrame() const = 0;
  virtual void setWindowFrame(const QRectF& frame) = 0;
  virtual double contentWidth() const = 0;
  // The refusal shake: 0.2 s, twice to 0.02 × the width left and right of the origin.
  virtual void shakeWindow() = 0;
  // Places the documents area at (0, 44) on the description page.
  virtual void loadDocumentInterface() = 0;
  // The description page with or without its user-information block; the reply page's upper part.
  virtual void layoutProfilerView(bool withUserInformation, bool documentsAreaShown) = 0;
  virtual void layoutUpdateView(bool documentsAreaShown) = 0;

  // Any control.
  virtual void setHidden(const QString& outlet, bool hidden) = 0;
  virtual bool isHidden(const QString& outlet) const = 0;
  virtual void setAlpha(const QString& outlet, double alpha, bool animated) = 0;
  virtual double alpha(const QString& outlet) const = 0;
  virtual void setEnabled(const QString& outlet, bool enabled) = 0;
  virtual bool isEnabled(const QString& outlet) const = 0;
  virtual void setTextColor(const QString& outlet, Color color) = 0;
  virtual Color textColor(const QString& outlet) const = 0;
  // Field and text-view text, label text, button title, sheet label text.
  virtual void setStringValue(const QString& outlet, const QString& text) = 0;
  virtual QString stringValue(const QString& outlet) const = 0;
  virtual void setFrame(const QString& outlet, const QRectF& frame) = 0;
  virtual QRectF frame(const QString& outlet) const = 0;
  virtual void setAnimating(const QString& outlet, bool animating) = 0;  // spinning indicators
  virtual void makeFirstResponder(const QString& outlet) = 0;           // "" for none
  virtual QString firstResponder() const = 0;

  // Check boxes.
  virtual void setState(const QString& outlet, bool on) = 0;
  virtual bool state(const QString& outlet) const = 0;
  // Pop-ups: items' represented objects, the chosen item.
  virtual void setItemRepresentedObjects(const QString& outlet, const QStringList& objects) = 0;
  virtual void selectItemAtIndex(const QString& outlet, int index) = 0;
  virtual int indexOfSelectedItem(const QString& outlet) const = 0;
  virtual QString titleOfSelectedItem(const QString& outlet) const = 0;
  virtual QString representedObjectOfSelectedItem(const QString& outlet) const = 0;
  // The choice matrix and the tables: the chosen row (-1 for none).
  virtual void selectRow(const QString& outlet, int row) = 0;
  virtual int selectedRow(const QString& outlet) const = 0;
  virtual void setRowEnabled(const QString& outlet, int row, bool enabled) = 0;
  virtual bool isRowEnabled(const QString& outlet, int row) const = 0;
  virtual void deselectAll(const QString& outlet) = 0;
  virtual void reloadData(const QString& outlet) = 0;  // asks the controller's data source again
  // Date pickers.
  virtual void setDateValue(const QString& outlet, const QDateTime& date) = 0;
  virtual QDateTime dateValue(const QString& outlet) const = 0;
  virtual void setMinDate(const QString& outlet, const QDateTime& date) = 0;
  virtual void setMaxDate(const QString& outlet, const QDateTime& date) = 0;  // invalid: none
  // Text views and labels with links.
  virtual void setHyperlink(const QString& outlet, const QString& string) = 0;  // first occurrence
  virtual void setHTML(const QString& outlet, const QString& html) = 0;

  // Sheets on the window (filesAttachedExplanationWindow, uploadingFilesWindow, activityLogWindow).
  virtual void beginSheet(const QString& sheet) = 0;
  virtual void endSheet(const QString& sheet) = 0;
  virtual bool isSheetVisible(const QString& sheet) const = 0;

  virtual void openURL(const QUrl& url) = 0;  // in the default browser
};
