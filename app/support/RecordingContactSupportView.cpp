/*
 * Keeps the state of a support window in memory, keyed by outlet name, and draws nothing. Calls
 * that change the view store the new value and append a line to one call log, so the order of
 * events can be read back afterwards. The user calls near the end store what a person would have
 * typed, picked or clicked, log it with a "user" prefix, and then call the matching controller
 * method. Without a controller they stop after the recording. State is stored before the
 * controller is told, so a controller that reads the view inside its callback gets the new value.
 */
#include "RecordingContactSupportView.h"

#include "ContactSupportOutlets.h"
#include "ContactSupportWindowController.h"

namespace O = ContactSupportOutlets;

namespace {

// Both occurrence pop-ups show the same fixed titles, so itemTitles treats them as one case.
bool isOccurrencePopUp(const QString& outlet) {
  return outlet == QLatin1String(O::occuredPopUpButton) || outlet == QLatin1String(O::occuredReplyPopUpButton);
}

// Text views follow another path than fields: typeText reports them through textViewDidChangeText,
// which carries no outlet, and endEditing sends them no action.
bool isTextView(const QString& outlet) {
  return outlet == QLatin1String(O::problemDescriptionTextView) ||
         outlet == QLatin1String(O::replyDescriptionTextView);
}

QString colorName(ContactSupportView::Color color) {
  switch (color) {
    case ContactSupportView::Color::Black: return QStringLiteral("black");
    case ContactSupportView::Color::Red: return QStringLiteral("red");
    case ContactSupportView::Color::Blue: return QStringLiteral("blue");
    case ContactSupportView::Color::Verified: return QStringLiteral("verified");
  }
  // Reached only by a value outside the four enumerators; the log line then ends without a color
  // name.
  return QString();
}

}  // namespace

// The order matters, because selections are kept as indexes into this list: 0 is the placeholder,
// 1 is "Now" and 2 is "Another date…".
QStringList RecordingContactSupportView::occurrenceItemTitles() {
  return {QStringLiteral("Select below…"), QStringLiteral("Now"), QStringLiteral("Another date…")};
}

// Index 0 is the placeholder here too, so a pop-up nobody has touched reads as "Select below…".
QStringList RecordingContactSupportView::requesterTypeItemTitles() {
  return {QStringLiteral("Select below…"), QStringLiteral("End user"), QStringLiteral("Reseller"),
          QStringLiteral("Third party")};
}

RecordingContactSupportView::RecordingContactSupportView(double contentWidth)
    : contentWidth_(contentWidth), windowFrame_(200, 200, contentWidth, 520) {
  // The layout's own places of the blocks the controller moves or measures.
  frames_.insert(QLatin1String(O::navigationView), QRectF(0, 60, contentWidth, 400));
  frames_.insert(QLatin1String(O::documentsView), QRectF(0, 0, contentWidth, 130));
  // The buttons are placed from the right edge: a 13 point margin, then 97 points for each button.
  // With a content width of 600 the next button starts at 490 and the previous button at 393, so
  // the two touch without overlapping.
  frames_.insert(QLatin1String(O::nextButton), QRectF(contentWidth - 13 - 97, 12, 97, 32));
  frames_.insert(QLatin1String(O::previousButton), QRectF(contentWidth - 13 - 97 - 97, 12, 97, 32));
  frames_.insert(QLatin1String(O::informationLabel), QRectF(133, 20, 300, 17));
  // Hidden until a requester type or a later occurrence item asks for them, as the layout has them.
  for (const char* outlet : {O::endUserCompanyField, O::endUserCompanyLabel, O::endUserCompanyStar,
                             O::occuredDatePicker, O::occuredStar, O::occuredDateReplyPicker, O::occuredReplyStar,
                             O::missingInfosLabel})
    hidden_.insert(QLatin1String(outlet), true);
  // The matrix starts with its first row chosen, while both tables start at -1, which stands for
  // no selection.
  selectedRows_.insert(QLatin1String(O::contactTypeChoiceMatrix), 0);
  selectedRows_.insert(QLatin1String(O::ticketListingTableView), -1);
  selectedRows_.insert(QLatin1String(O::documentTableView), -1);
}

// Lines are only appended, so their order is the order of the calls. Booleans go through
// QString::arg as integers and appear as 1 or 0.
void RecordingContactSupportView::log(const QString& call) { calls_.append(call); }

void RecordingContactSupportView::loadWindow() {
  // Counted apart from the flag, so a second load shows up even though loaded_ is already true.
  ++loadCount_;
  loaded_ = true;
  log(QStringLiteral("loadWindow"));
}

void RecordingContactSupportView::showWindow() {
  visible_ = true;
  log(QStringLiteral("showWindow"));
}

void RecordingContactSupportView::closeWindow() {
  visible_ = false;
  log(QStringLiteral("closeWindow"));
}

void RecordingContactSupportView::setWindowFrame(const QRectF& frame) {
  windowFrame_ = frame;
  log(QStringLiteral("setWindowFrame %1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
}

void RecordingContactSupportView::shakeWindow() {
  ++shakeCount_;
  log(QStringLiteral("shakeWindow"));
}

void RecordingContactSupportView::loadDocumentInterface() {
  documentInterfaceLoaded_ = true;
  QRectF area = frames_.value(QLatin1String(O::documentsView));
  // moveTopLeft shifts the rectangle and keeps its size: the initial area at (0, 0), 130 high,
  // becomes one at (0, 44), still 130 high. A size given earlier through setFrame is kept as well.
  area.moveTopLeft(QPointF(0, 44));
  frames_.insert(QLatin1String(O::documentsView), area);
  log(QStringLiteral("loadDocumentInterface"));
}

void RecordingContactSupportView::layoutProfilerView(bool withUserInformation, bool documentsAreaShown) {
  profilerWithUserInformation_ = withUserInformation;
  profilerWithDocuments_ = documentsAreaShown;
  log(QStringLiteral("layoutProfilerView %1 %2").arg(withUserInformation).arg(documentsAreaShown));
}

void RecordingContactSupportView::layoutUpdateView(bool documentsAreaShown) {
  updateWithDocuments_ = documentsAreaShown;
  log(QStringLiteral("layoutUpdateView %1").arg(documentsAreaShown));
}

void RecordingContactSupportView::setHidden(const QString& outlet, bool hidden) {
  hidden_.insert(outlet, hidden);
  log(QStringLiteral("setHidden %1 %2").arg(outlet).arg(hidden));
}

// The final alpha is stored at once even when animated is true. The flag is kept separately and
// adds " animated" to the log line.
void RecordingContactSupportView::setAlpha(const QString& outlet, double alpha, bool animated) {
  alpha_.insert(outlet, alpha);
  alphaAnimated_.insert(outlet, animated);
  log(QStringLiteral("setAlpha %1 %2%3").arg(outlet).arg(alpha).arg(animated ? QStringLiteral(" animated") : QString()));
}

void RecordingContactSupportView::setEnabled(const QString& outlet, bool enabled) {
  enabled_.insert(outlet, enabled);
  log(QStringLiteral("setEnabled %1 %2").arg(outlet).arg(enabled));
}

void RecordingContactSupportView::setTextColor(const QString& outlet, Color color) {
  colors_.insert(outlet, color);
  log(QStringLiteral("setTextColor %1 %2").arg(outlet, colorName(color)));
}

void RecordingContactSupportView::setStringValue(const QString& outlet, const QString& text) {
  texts_.insert(outlet, text);
  // Links belong to the text they were found in, so new text drops them. Set the text first and
  // call setHyperlink afterwards.
  hyperlinks_.remove(outlet);
  // Only the outlet is logged; the text itself has to be read from the stored value.
  log(QStringLiteral("setStringValue %1").arg(outlet));
}

void RecordingContactSupportView::setFrame(const QString& outlet, const QRectF& frame) {
  frames_.insert(outlet, frame);
  log(QStringLiteral("setFrame %1 %2 %3 %4 %5").arg(outlet).arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
}

void RecordingContactSupportView::setAnimating(const QString& outlet, bool animating) {
  animating_.insert(outlet, animating);
  log(QStringLiteral("setAnimating %1 %2").arg(outlet).arg(animating));
}

void RecordingContactSupportView::makeFirstResponder(const QString& outlet) {
  firstResponder_ = outlet;
  log(QStringLiteral("makeFirstResponder %1").arg(outlet));
}

void RecordingContactSupportView::setState(const QString& outlet, bool on) {
  states_.insert(outlet, on);
  log(QStringLiteral("setState %1 %2").arg(outlet).arg(on));
}

void RecordingContactSupportView::setItemRepresentedObjects(const QString& outlet, const QStringList& objects) {
  representedObjects_.insert(outlet, objects);
  // The two-argument arg replaces both markers in one pass, so a "%1" inside an object's text
  // stays as it is.
  log(QStringLiteral("setItemRepresentedObjects %1 %2").arg(outlet, objects.join(QLatin1Char('|'))));
}

// Apart from the pop-ups with fixed titles, the represented objects double as titles. An outlet
// that was given none has an empty list.
QStringList RecordingContactSupportView::itemTitles(const QString& outlet) const {
  if (isOccurrencePopUp(outlet)) return occurrenceItemTitles();
  if (outlet == QLatin1String(O::requesterType)) return requesterTypeItemTitles();
  return representedObjects_.value(outlet);
}

// Stores the index unchecked and does not call the controller; choosePopUpItem is the variant that
// does. The range is looked at when the selection is read.
void RecordingContactSupportView::selectItemAtIndex(const QString& outlet, int index) {
  selectedItems_.insert(outlet, index);
  log(QStringLiteral("selectItemAtIndex %1 %2").arg(outlet).arg(index));
}

// An untouched pop-up counts as having item 0 selected. An index past the end reads as -1: index 3
// in a list of three titles, or index 0 in an empty list. The stored index is left alone, so it
// counts again once the list is long enough.
int RecordingContactSupportView::indexOfSelectedItem(const QString& outlet) const {
  const int index = selectedItems_.value(outlet, 0);
  return index < itemTitles(outlet).size() ? index : -1;
}

QString RecordingContactSupportView::titleOfSelectedItem(const QString& outlet) const {
  // value() gives an empty string for an index outside the list, so a selection of -1 needs no
  // check of its own.
  return itemTitles(outlet).value(indexOfSelectedItem(outlet));
}

QString RecordingContactSupportView::representedObjectOfSelectedItem(const QString& outlet) const {
  // The index is checked against the titles, but the objects may be fewer. A pop-up with fixed
  // titles and no represented objects gives an empty string here.
  return representedObjects_.value(outlet).value(indexOfSelectedItem(outlet));
}

void RecordingContactSupportView::selectRow(const QString& outlet, int row) {
  selectedRows_.insert(outlet, row);
  log(QStringLiteral("selectRow %1 %2").arg(outlet).arg(row));
}

int RecordingContactSupportView::selectedRow(const QString& outlet) const { return selectedRows_.value(outlet, -1); }

// Only disabled rows are remembered, so a row nobody has mentioned counts as enabled.
void RecordingContactSupportView::setRowEnabled(const QString& outlet, int row, bool enabled) {
  if (enabled)
    disabledRows_[outlet].remove(row);
  else
    disabledRows_[outlet].insert(row);
  log(QStringLiteral("setRowEnabled %1 %2 %3").arg(outlet).arg(row).arg(enabled));
}

bool RecordingContactSupportView::isRowEnabled(const QString& outlet, int row) const {
  return !disabledRows_.value(outlet).contains(row);
}

void RecordingContactSupportView::deselectAll(const QString& outlet) {
  selectedRows_.insert(outlet, -1);
  log(QStringLiteral("deselectAll %1").arg(outlet));
}

void RecordingContactSupportView::reloadData(const QString& outlet) {
  // operator[] starts a missing counter at 0, so the first reload counts as 1.
  reloads_[outlet] += 1;
  // A table asks its data source again; a selection past the last row goes.
  if (controller_ && selectedRow(outlet) >= controller_->numberOfRowsInTableView(outlet))
    selectedRows_.insert(outlet, -1);
  // With row 2 selected and two rows left, 2 >= 2 clears the selection; with row 1 it stays. The
  // clearing is silent: tableViewSelectionDidChange is not called.
  log(QStringLiteral("reloadData %1").arg(outlet));
}

void RecordingContactSupportView::setDateValue(const QString& outlet, const QDateTime& date) {
  dates_.insert(outlet, date);
  log(QStringLiteral("setDateValue %1").arg(outlet));
}

void RecordingContactSupportView::setMinDate(const QString& outlet, const QDateTime& date) {
  minDates_.insert(outlet, date);
  log(QStringLiteral("setMinDate %1").arg(outlet));
}

void RecordingContactSupportView::setMaxDate(const QString& outlet, const QDateTime& date) {
  maxDates_.insert(outlet, date);
  log(QStringLiteral("setMaxDate %1").arg(outlet));
}

void RecordingContactSupportView::setHyperlink(const QString& outlet, const QString& string) {
  // A link is kept only if its string is not empty and occurs in the outlet's current text, yet
  // the call is logged either way. A log line alone therefore does not prove that the link exists.
  if (!string.isEmpty() && texts_.value(outlet).contains(string)) hyperlinks_[outlet].append(string);
  log(QStringLiteral("setHyperlink %1 %2").arg(outlet, string));
}

void RecordingContactSupportView::setHTML(const QString& outlet, const QString& html) {
  html_.insert(outlet, html);
  log(QStringLiteral("setHTML %1").arg(outlet));
}

void RecordingContactSupportView::beginSheet(const QString& sheet) {
  // sheets_ holds the sheets open now and loses them in endSheet, while sheetsBegun_ keeps the
  // whole sequence, repeats included.
  sheets_.insert(sheet);
  sheetsBegun_.append(sheet);
  log(QStringLiteral("beginSheet %1").arg(sheet));
}

void RecordingContactSupportView::endSheet(const QString& sheet) {
  sheets_.remove(sheet);
  log(QStringLiteral("endSheet %1").arg(sheet));
}

void RecordingContactSupportView::openURL(const QUrl& url) {
  // The address is recorded and nothing is opened.
  openedURLs_.append(url);
  log(QStringLiteral("openURL %1").arg(url.toString()));
}

// User calls.

void RecordingContactSupportView::typeText(const QString& outlet, const QString& text) {
  // Replaces the whole text in one step, so the controller hears of one change and not one per
  // character. Unlike setStringValue, this leaves the links in place.
  texts_.insert(outlet, text);
  log(QStringLiteral("user typeText %1").arg(outlet));
  if (!controller_) return;
  if (isTextView(outlet))
    controller_->textViewDidChangeText();
  else
    controller_->controlTextDidChange(outlet);
}

void RecordingContactSupportView::endEditing(const QString& outlet) {
  log(QStringLiteral("user endEditing %1").arg(outlet));
  if (!controller_ || isTextView(outlet)) return;
  // The controller gets the end-of-editing call before the field's own action. An outlet outside
  // the five fields below gets only this first call.
  controller_->controlTextShouldEndEditing(outlet);
  if (outlet == QLatin1String(O::yourNameField))
    controller_->yourNameFieldAction();
  else if (outlet == QLatin1String(O::yourCompanyField))
    controller_->yourCompanyFieldAction();
  else if (outlet == QLatin1String(O::endUserCompanyField))
    controller_->endUserCompanyFieldAction();
  else if (outlet == QLatin1String(O::emailField))
    controller_->emailFieldAction();
  else if (outlet == QLatin1String(O::titleField))
    controller_->titleFieldAction();
}

// Typing and leaving the field in one go, so the controller sees the change first and the end of
// editing after it.
void RecordingContactSupportView::enterText(const QString& outlet, const QString& text) {
  typeText(outlet, text);
  endEditing(outlet);
}

void RecordingContactSupportView::choosePopUpItem(const QString& outlet, int index) {
  selectedItems_.insert(outlet, index);
  log(QStringLiteral("user choosePopUpItem %1 %2").arg(outlet).arg(index));
  if (!controller_) return;
  if (outlet == QLatin1String(O::requesterType))
    controller_->requesterTypeAction();
  else if (outlet == QLatin1String(O::occuredPopUpButton))
    controller_->occuredAction();
  else if (outlet == QLatin1String(O::occuredReplyPopUpButton))
    controller_->occuredReplyAction();
}

void RecordingContactSupportView::clickCheckBox(const QString& outlet) {
  // A box that was never set counts as off, so its first click turns it on.
  states_.insert(outlet, !states_.value(outlet, false));
  log(QStringLiteral("user clickCheckBox %1").arg(outlet));
  if (!controller_) return;
  if (outlet == QLatin1String(O::alreadySearchedInDBCheckBox))
    controller_->alreadySearchedInDBBoxAction();
  else if (outlet == QLatin1String(O::agreeCheckBox))
    controller_->agreeAction();
}

void RecordingContactSupportView::setCheckBox(const QString& outlet, bool on) {
  // Clicks only when the state differs. A box already in the wanted state logs nothing and
  // triggers no controller action.
  if (state(outlet) != on) clickCheckBox(outlet);
}

void RecordingContactSupportView::pickDate(const QString& outlet, const QDateTime& date) {
  dates_.insert(outlet, date);
  log(QStringLiteral("user pickDate %1").arg(outlet));
  // Only the first form's picker has an action; a date picked in another picker is just stored,
  // for the controller to read later.
  if (controller_ && outlet == QLatin1String(O::occuredDatePicker)) controller_->occuredDatePickerAction();
}

void RecordingContactSupportView::chooseMatrixRow(int row) {
  selectedRows_.insert(QLatin1String(O::contactTypeChoiceMatrix), row);
  log(QStringLiteral("user chooseMatrixRow %1").arg(row));
  if (controller_) controller_->contactTypeChose();
}

void RecordingContactSupportView::chooseTableRow(const QString& table, int row) {
  selectedRows_.insert(table, row);
  log(QStringLiteral("user chooseTableRow %1 %2").arg(table).arg(row));
  if (controller_) controller_->tableViewSelectionDidChange(table);
}

void RecordingContactSupportView::markTicket(int row, bool marked) {
  // The view keeps no mark of its own; the change goes to the controller as a new value for the
  // "selected" column of that row.
  log(QStringLiteral("user markTicket %1 %2").arg(row).arg(marked));
  if (controller_)
    controller_->setObjectValue(QLatin1String(O::ticketListingTableView), QStringLiteral("selected"), row, marked);
}

bool RecordingContactSupportView::clickContinue() { return clickButton(QLatin1String(O::nextButton)); }

bool RecordingContactSupportView::clickBack() { return clickButton(QLatin1String(O::previousButton)); }

// Returns false only when the button is hidden or disabled, in which case the controller is not
// called. True means the click was accepted, even with no controller or for an outlet that has no
// action below.
bool RecordingContactSupportView::clickButton(const QString& outlet) {
  if (isHidden(outlet) || !isEnabled(outlet)) {
    log(QStringLiteral("user clickButton %1 refused").arg(outlet));
    return false;
  }
  // Logged before the controller runs, so the view calls it makes in response follow the click in
  // the log.
  log(QStringLiteral("user clickButton %1").arg(outlet));
  if (!controller_) return true;
  if (outlet == QLatin1String(O::nextButton))
    controller_->performContinueAction();
  else if (outlet == QLatin1String(O::previousButton))
    controller_->previousButtonPushed();
  else if (outlet == QLatin1String(O::removeDocumentButton))
    controller_->removeDocument();
  else if (outlet == QLatin1String(addDocumentButton))
    controller_->addDocument();
  else if (outlet == QLatin1String(O::filesAttachedExplanationButton) ||
           outlet == QLatin1String(O::filesAttachedReplyExplanationButton))
    controller_->showFilesAttachedExplanationWindow();
  else if (outlet == QLatin1String(closeExplanationButton))
    controller_->closeFilesAttachedExplanationWindow();
  else if (outlet == QLatin1String(cancelUploadButton))
    controller_->cancelUpload();
  else if (outlet == QLatin1String(viewTicketOnlineButton))
    controller_->viewTicketOnline();
  return true;
}
