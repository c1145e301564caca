// The contact-support window's layout: the frame, the five pages, the documents area and the
// three sheets, and the wiring of each control's action to the controller's operation.
#include "CaldraneResources.h"
#include "ContactSupportOutlets.h"
#include "ContactSupportTableModel.h"
#include "ContactSupportWindow.h"
#include "ContactSupportWindowTarget.h"
#include "DidChangeTextView.h"
#include "SpinningIndicator.h"
#include "TicketCell.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTextBrowser>
#include <QToolButton>

namespace O = ContactSupportOutlets;

namespace {

// The frame of the window.
constexpr int kMargin = 20;
constexpr int kTitleTop = 10;
// The navigation area starts here and ends `kBottomBar` above the window's lower edge. At the
// initial height of 446 that makes it 446 - 42 - 52 = 352 high, the page height that the other
// examples here start from.
constexpr int kNavigationTop = 42;
constexpr int kBottomBar = 52;  // below the navigation area
// Left column of the form pages: labels, then fields from kFieldX.
constexpr int kLabelX = 10;
constexpr int kLabelWidth = 110;
// Labels end at 10 + 110 = 120, which leaves a gap of 4. Fields that span the page are 512 wide
// and so end at 636, as do the narrower ones of the right-hand column (454 + 182).
constexpr int kFieldX = 124;
constexpr int kRowHeight = 24;
// The page's lowest 44 points hold the missing-fields line.
constexpr int kPageFoot = 44;
// These three heights are stacked by layoutProfilerView: 224 + 26 + 28 = 278. A page of 352 less
// its foot of 44 has 308, so 30 points stay free, which is why the window needs to grow by only
// 110 - 30 = 80 for the documents area.
constexpr int kUserInformationHeight = 224;
constexpr int kAttachBlockHeight = 26;
constexpr int kOccuredBlockHeight = 28;

// Name of a dynamic property that holds the distance from the window's lower edge to a control's
// top. buildFrame stores it and layoutContents reads it; a widget without the property is not
// moved with the bottom bar.
const char kBottomOffset[] = "caldraneBottomOffset";

// A sheet: Escape or its close box does what `reject` says (nothing when empty), so that only the
// controller ends it.
class ContactSupportSheet : public QDialog {
 public:
  using QDialog::QDialog;
  // Left empty, Escape and the close box have no effect, which suits a sheet that the user may not
  // dismiss.
  std::function<void()> onReject;
  // QDialog::reject is deliberately not called, as it would hide the dialog at once. QDialog's
  // close event also goes through here and ignores the close when the dialog is still visible
  // afterwards, so both ways out end in `onReject`.
  void reject() override {
    if (onReject) onReject();
  }
};

// The label becomes a child of `parent`, which then owns it, and `frame` is in that parent's
// coordinates. The other make functions below work the same way.
QLabel* makeLabel(QWidget* parent, const QString& text, const QRect& frame, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(frame);
  label->setAlignment(alignment);
  return label;
}

QLabel* formLabel(QWidget* parent, const QString& text, int y) {
  return makeLabel(parent, text, QRect(kLabelX, y, kLabelWidth, kRowHeight), Qt::AlignRight | Qt::AlignVCenter);
}

QLineEdit* makeField(QWidget* parent, const QRect& frame) {
  auto* field = new QLineEdit(parent);
  field->setGeometry(frame);
  return field;
}

QComboBox* makePopUp(QWidget* parent, const QStringList& titles, const QRect& frame) {
  auto* popUp = new QComboBox(parent);
  popUp->addItems(titles);
  popUp->setGeometry(frame);
  return popUp;
}

QDateTimeEdit* makeDatePicker(QWidget* parent, const QRect& frame) {
  auto* picker = new QDateTimeEdit(parent);
  picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
  picker->setCalendarPopup(true);
  picker->setGeometry(frame);
  // Set while the window is being built, before connectActions runs, so this first change of date
  // is not reported to the target.
  picker->setDateTime(QDateTime::currentDateTime());
  return picker;
}

QLabel* makeStar(QWidget* parent, const QRect& frame) {
  QLabel* star = makeLabel(parent, QStringLiteral("*"), frame);
  // Works on a copy of the label's own palette and changes just the text colour, so the other
  // roles stay those of the label.
  QPalette palette = star->palette();
  palette.setColor(QPalette::WindowText, ContactSupportWindow::colorFor(ContactSupportView::Color::Red));
  star->setPalette(palette);
  return star;
}

// Takes the font by value: the caller's font stays as it is, and the family and other traits carry
// over to the result.
QFont sized(QFont font, int pointSize, bool bold = false) {
  font.setPointSize(pointSize);
  font.setBold(bold);
  return font;
}

// Shared by the pop-ups of the description and reply pages, so an index means the same choice in
// both: 0 is the prompt, 1 is now and 2 asks for a date. Reordering the titles changes what the
// indexes mean to code that reads them.
const QStringList kOccuredTitles = {QStringLiteral("Select below…"), QStringLiteral("Now"), QStringLiteral("Another date…")};

}  // namespace

// Makes a widget reachable by name, both through `outlets_` and through Qt's object name. The
// table holds QPointers, so a widget that has been destroyed reads as null instead of dangling.
// Registering a second widget under a name replaces the first in the table.
void ContactSupportWindow::register_(const char* name, QWidget* widget) {
  widget->setObjectName(QLatin1String(name));
  outlets_.insert(QLatin1String(name), widget);
}

// Yields null for a name that is not registered yet. The build and layout methods use the result
// unchecked, so they depend on the order in loadWindow.
QWidget* ContactSupportWindow::page(const char* name) const { return outlets_.value(QLatin1String(name)); }

void ContactSupportWindow::loadWindow() {
  // Makes later calls harmless, so methods that need the controls can simply call this first.
  if (loaded_) return;
  // Comes before the pages because buildChoicePage loads a picture from a `:/` resource path.
  initCaldraneResources();
  // The order follows the parents: the pages are children of the navigation view made in
  // buildFrame, and the documents area starts as a child of the page made in buildDescriptionPage.
  // connectActions looks controls up by name, so it has to follow all of them; coming last also
  // keeps the starting values set during building from being reported as user actions.
  buildFrame();
  buildChoicePage();
  buildDescriptionPage();
  buildDocumentsArea();
  buildTicketsPage();
  buildReplyPage();
  buildResultPage();
  buildSheets();
  connectActions();
  // Hidden until a requester type or a later occurrence item asks for them.
  for (const char* name : {O::endUserCompanyField, O::endUserCompanyLabel, O::endUserCompanyStar, O::occuredDatePicker,
                           O::occuredStar, O::occuredDateReplyPicker, O::occuredReplyStar})
    outlets_.value(QLatin1String(name))->hide();
  // Must be set before layoutContents. That method calls layoutProfilerView and layoutUpdateView,
  // which load the window when this flag is false, so the other order would build everything again
  // and recurse without end.
  loaded_ = true;
  layoutContents();
}

void ContactSupportWindow::buildFrame() {
  // All controls outside the sheets sit in this one child widget instead of directly in the
  // window, so that the contents can be shaken by themselves where the platform does not let a
  // window be moved.
  contents_ = new QWidget(this);
  contents_->setObjectName(QStringLiteral("contents"));
  contents_->setGeometry(rect());

  auto* title = makeLabel(contents_, QStringLiteral("Welcome"),
                          QRect(kMargin, kTitleTop, kContentWidth - 2 * kMargin, 26));
  title->setFont(sized(title->font(), 16, true));
  register_(O::navigationTitleField, title);

  auto* navigation = new QFrame(contents_);
  navigation->setFrameShape(QFrame::StyledPanel);
  navigation->setFrameShadow(QFrame::Sunken);
  navigation->setGeometry(kMargin, kNavigationTop, kContentWidth - 2 * kMargin,
                          kContentHeight - kNavigationTop - kBottomBar);
  register_(O::navigationView, navigation);

  // Top of the button row: 446 - 52 + 6 = 400. The buttons are 30 high and end at 430, leaving 16
  // below them. The label, spinner and information line are placed relative to this value to look
  // level with the buttons.
  const int bar = kContentHeight - kBottomBar + 6;
  auto* version = makeLabel(contents_, QString(), QRect(kMargin, bar + 6, 108, 20));
  version->setFont(sized(version->font(), 9));
  version->setForegroundRole(QPalette::PlaceholderText);
  register_(O::contactSupportVersionLabel, version);

  auto* indicator = new SpinningIndicator(contents_);
  indicator->setGeometry(133, bar + 8, 16, 16);
  register_(O::indicator, indicator);

  auto* information = makeLabel(contents_, QString(), QRect(152, bar - 1, 270, 34));
  information->setWordWrap(true);
  information->setFont(sized(information->font(), 9));
  register_(O::informationLabel, information);

  auto* previous = new QPushButton(QStringLiteral("Back"), contents_);
  // Back starts at 700 - 13 - 97 - 97 = 493 and ends where Continue starts, at 590; Continue ends
  // 13 before the right edge.
  previous->setGeometry(kContentWidth - 13 - 97 - 97, bar, 97, 30);
  register_(O::previousButton, previous);
  auto* next = new QPushButton(QStringLiteral("Continue"), contents_);
  next->setGeometry(kContentWidth - 13 - 97, bar, 97, 30);
  next->setDefault(true);
  register_(O::nextButton, next);

  // Records where each control of the bottom bar sits, measured from the lower edge, so
  // layoutContents can keep it there at another height. Continue has its top at 400 and stores 446
  // - 400 = 46; in a window 526 high it moves to 526 - 46 = 480. A new control for the bar has to
  // be added to this list or it stays behind when the window grows.
  for (QWidget* widget : {static_cast<QWidget*>(version), static_cast<QWidget*>(indicator),
                          static_cast<QWidget*>(information), static_cast<QWidget*>(previous),
                          static_cast<QWidget*>(next)})
    widget->setProperty(kBottomOffset, kContentHeight - widget->y());
}

void ContactSupportWindow::buildChoicePage() {
  QWidget* navigation = page(O::navigationView);
  // The one page that is not hidden at the end of its build method, so it is what the navigation
  // area shows first.
  auto* choice = new QWidget(navigation);
  choice->setGeometry(navigation->rect());
  register_(O::contactTypeView, choice);

  auto* heading = makeLabel(choice, QStringLiteral("What would you like to do?"), QRect(30, 24, 600, 24));
  heading->setFont(sized(heading->font(), 12, true));

  auto* matrix = new QWidget(choice);
  matrix->setGeometry(46, 58, 420, 90);
  register_(O::contactTypeChoiceMatrix, matrix);
  // A child of the matrix widget, since connectActions finds the group by searching under that
  // outlet. The group is exclusive by default, so checking one row clears the others.
  auto* group = new QButtonGroup(matrix);
  group->setObjectName(QStringLiteral("contactTypeChoiceGroup"));
  const QStringList rows = {QStringLiteral("Submit a new ticket"), QStringLiteral("Update an existing ticket"),
                            QStringLiteral("Gather logs only")};
  for (int row = 0; row < rows.size(); ++row) {
    auto* radio = new QRadioButton(rows[row], matrix);
    radio->setObjectName(QStringLiteral("contactTypeChoiceRow%1").arg(row));
    radio->setGeometry(0, row * 30, 420, 26);
    // The row number is the button's id, so the group's checked id can be read directly as the
    // selected row.
    group->addButton(radio, row);
  }
  // Gives the choice a starting value, so Continue has a row to act on even when the user clicks
  // none.
  group->button(0)->setChecked(true);

  // The address controls share one container, so hiding this single outlet hides them all. Their
  // frames are relative to it: the field at x 156 is at 186 on the page.
  auto* email = new QWidget(choice);
  email->setGeometry(30, 170, 600, 110);
  register_(O::zendeskEmailView, email);
  register_(O::emailLabel, makeLabel(email, QStringLiteral("Your e-mail address:"), QRect(0, 8, 150, kRowHeight),
                                     Qt::AlignRight | Qt::AlignVCenter));
  register_(O::emailField, makeField(email, QRect(156, 8, 300, kRowHeight)));
  auto* verified = new QLabel(email);
  verified->setGeometry(462, 10, 20, 20);
  verified->setPixmap(QPixmap(QStringLiteral(":/images/Verified.png")));
  // Fits the picture to the label's 20 by 20 whatever its own size is.
  verified->setScaledContents(true);
  register_(O::verifiedImageView, verified);
  auto* status = makeLabel(email, QString(), QRect(156, 36, 430, 20));
  status->setFont(sized(status->font(), 9));
  register_(O::emailStatusLabel, status);
  auto* hint = makeLabel(email, QStringLiteral("The support desk knows you by this address; a new account is made for a new one."),
                         QRect(156, 60, 430, 34), Qt::AlignLeft | Qt::AlignTop);
  hint->setWordWrap(true);
  hint->setFont(sized(hint->font(), 9));
  hint->setForegroundRole(QPalette::PlaceholderText);
}

// Builds one page that serves two uses: the full form with the user's details, and a short page
// that only explains the gathering of files. Both sets of controls are created here, and
// layoutProfilerView later shows the one that is wanted and sets the vertical positions of the
// blocks.
void ContactSupportWindow::buildDescriptionPage() {
  QWidget* navigation = page(O::navigationView);
  auto* profiler = new QWidget(navigation);
  profiler->setGeometry(navigation->rect());
  profiler->hide();
  register_(O::profilerView, profiler);

  auto* user = new QWidget(profiler);
  // The form's upper part is one container, so layoutProfilerView can hide it whole. Rows inside
  // it are 30 apart, from 8 to 98; the description then ends at 190, above the check box at 196.
  user->setGeometry(0, 0, profiler->width(), kUserInformationHeight);
  register_(O::userInformationView, user);
  constexpr int rightLabelX = 330;
  constexpr int rightFieldX = 454;
  register_(O::yourNameLabel, formLabel(user, QStringLiteral("Name *"), 8));
  register_(O::yourNameField, makeField(user, QRect(kFieldX, 8, 190, kRowHeight)));
  register_(O::yourCompanyLabel, formLabel(user, QStringLiteral("Company *"), 38));
  register_(O::yourCompanyField, makeField(user, QRect(kFieldX, 38, 190, kRowHeight)));
  register_(O::requesterTypeLabel, makeLabel(user, QStringLiteral("You are *"), QRect(rightLabelX, 8, 118, kRowHeight),
                                             Qt::AlignRight | Qt::AlignVCenter));
  register_(O::requesterType,
            makePopUp(user, {QStringLiteral("Select below…"), QStringLiteral("End user"), QStringLiteral("Reseller"), QStringLiteral("Third party")},
                      QRect(rightFieldX, 8, 182, kRowHeight)));
  register_(O::endUserCompanyLabel, makeLabel(user, QStringLiteral("End-user company"), QRect(rightLabelX, 38, 118, kRowHeight),
                                              Qt::AlignRight | Qt::AlignVCenter));
  register_(O::endUserCompanyField, makeField(user, QRect(rightFieldX, 38, 182, kRowHeight)));
  register_(O::endUserCompanyStar, makeStar(user, QRect(rightFieldX + 186, 38, 10, kRowHeight)));
  register_(O::titleLabel, formLabel(user, QStringLiteral("Subject *"), 68));
  register_(O::titleField, makeField(user, QRect(kFieldX, 68, 512, kRowHeight)));
  register_(O::problemDescriptionLabel, formLabel(user, QStringLiteral("Description *"), 98));
  auto* description = new DidChangeTextView(user);
  description->setGeometry(kFieldX, 98, 512, 92);
  description->setFont(descriptionFont());
  register_(O::problemDescriptionTextView, description);
  auto* searched = new QCheckBox(QStringLiteral("I have already looked for an answer in the"), user);
  // The size has to be settled before the next label is placed, because that label starts where
  // the text of this box ends, and the width depends on the font in use.
  searched->adjustSize();
  searched->move(kFieldX, 196);
  register_(O::alreadySearchedInDBCheckBox, searched);
  auto* helpCenter = makeLabel(user, QStringLiteral("Help Center"),
                               QRect(searched->geometry().right() + 4, 196, 140, searched->height()));
  // Lets the link be followed with the mouse or the keyboard and the text be selected. Following
  // it emits `linkActivated`, which connectActions handles, as long as the label is not set to
  // open external links itself.
  helpCenter->setTextInteractionFlags(Qt::TextBrowserInteraction);
  register_(O::knowledgeBaseHyperLinkLabel, helpCenter);
  // Kept from the older one-page layout: Continue sends now.
  auto* agree = new QCheckBox(QStringLiteral("I agree to send these files to the support desk"), user);
  agree->setGeometry(kFieldX, 196, 360, kRowHeight);
  // This box has the same position as the search check box above, so showing both at once would
  // draw one over the other. It stays registered and wired, so its outlet can still be set and
  // read.
  agree->hide();
  register_(O::agreeCheckBox, agree);
  auto* send = new QPushButton(QStringLiteral("Send"), user);
  send->setGeometry(556, 194, 80, 28);
  send->hide();
  register_(O::sendButton, send);

  attachBlock_ = new QWidget(profiler);
  attachBlock_->setObjectName(QStringLiteral("attachBlock"));
  // Only the size is given here. layoutProfilerView decides the position, and hides the block when
  // the page is used without the user's details.
  attachBlock_->resize(profiler->width(), kAttachBlockHeight);
  auto* attach = new QCheckBox(QStringLiteral("Attach the support files (logs, preferences, system facts)"), attachBlock_);
  attach->adjustSize();
  attach->move(kFieldX, 2);
  // Sending the files is the starting choice, and the user has to switch it off.
  attach->setChecked(true);
  register_(O::attachFileCheckBox, attach);
  auto* explanation = new QToolButton(attachBlock_);
  explanation->setText(QStringLiteral("?"));
  // Placed from the check box's actual right edge, so it follows the text at any font width;
  // `adjustSize` above has to come first.
  explanation->setGeometry(attach->geometry().right() + 6, 1, 24, 24);
  explanation->setToolTip(QStringLiteral("What is sent"));
  register_(O::filesAttachedExplanationButton, explanation);

  occuredBlock_ = new QWidget(profiler);
  occuredBlock_->setObjectName(QStringLiteral("occuredBlock"));
  // This block stays visible in both uses of the page, and just its height differs: below the form
  // in one, at the end of the centred stack in the other.
  occuredBlock_->resize(profiler->width(), kOccuredBlockHeight);
  register_(O::occuredLabel, formLabel(occuredBlock_, QStringLiteral("It happened *"), 2));
  register_(O::occuredPopUpButton, makePopUp(occuredBlock_, kOccuredTitles, QRect(kFieldX, 2, 150, kRowHeight)));
  // The pop-up ends at 124 + 150 = 274, the picker runs from 282 to 452 and the star stands at
  // 456. Picker and star keep their places while hidden, so showing them shifts nothing.
  register_(O::occuredDatePicker, makeDatePicker(occuredBlock_, QRect(kFieldX + 158, 2, 170, kRowHeight)));
  register_(O::occuredStar, makeStar(occuredBlock_, QRect(kFieldX + 332, 2, 10, kRowHeight)));

  auto* intro = makeLabel(profiler,
                          QStringLiteral("The logs, preferences and facts about this computer are gathered into one zip "
                                         "file that you can send to the support desk yourself."),
                          QRect(kFieldX, 0, 512, 40), Qt::AlignLeft | Qt::AlignTop);
  intro->setObjectName(QStringLiteral("gatherIntroLabel"));
  intro->setWordWrap(true);
  // Kept in a member because it has no outlet name, and layoutProfilerView has to show, hide and
  // move it.
  gatherIntroLabel_ = intro;

  // The y of 0 is temporary: layoutContents puts the line into the page's foot, where it is clear
  // of the form whatever the window's height.
  auto* missing = makeLabel(profiler, QString(), QRect(kFieldX, 0, 512, 20));
  missing->setFont(sized(missing->font(), 9));
  QPalette red = missing->palette();
  red.setColor(QPalette::WindowText, colorFor(Color::Red));
  missing->setPalette(red);
  missing->hide();
  register_(O::missingInfosLabel, missing);
}

// Builds the single documents area that the description and reply pages share. It starts hidden on
// the description page; loadDocumentInterface and the two page layouts move it to the page that
// needs it by changing its parent, so the list and its selection are the same in both places.
void ContactSupportWindow::buildDocumentsArea() {
  auto* documents = new QWidget(page(O::profilerView));
  documents->resize(page(O::profilerView)->width(), kDocumentsAreaHeight);
  documents->hide();
  register_(O::documentsView, documents);
  auto* label = makeLabel(documents, QStringLiteral("Documents involved"), QRect(kLabelX, 0, kLabelWidth, 40),
                          Qt::AlignRight | Qt::AlignTop);
  label->setWordWrap(true);
  auto* table = new QTableView(documents);
  table->setGeometry(kFieldX, 0, 512, 80);
  // The model is a child of the table and is deleted with it. It is given its outlet name so that
  // connectActions can find the table it belongs to and report under that name.
  auto* model = new ContactSupportTableModel(QLatin1String(O::documentTableView), {QStringLiteral("path")}, table);
  // The target is handed over here, at load time, whereas the lambdas in connectActions read
  // `target_` anew at each action.
  model->setTarget(target_);
  table->setModel(model);
  table->horizontalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(20);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setShowGrid(false);
  // Shortens a long path in its middle, so that the start and the file name at the end both stay
  // readable.
  table->setTextElideMode(Qt::ElideMiddle);
  register_(O::documentTableView, table);
  // connectActions walks this table to wire selection changes; a table view left out of it would
  // not report its selection.
  tables_.insert(QLatin1String(O::documentTableView), model);
  auto* add = new QToolButton(documents);
  // Has an object name but no outlet, so connectActions finds it by searching the contents.
  // Changing the name here means changing it there too.
  add->setObjectName(QStringLiteral("addDocumentButton"));
  add->setText(QStringLiteral("+"));
  add->setToolTip(QStringLiteral("Add documents"));
  add->setGeometry(kFieldX, 84, 24, 22);
  auto* remove = new QToolButton(documents);
  remove->setText(QStringLiteral("−"));
  remove->setToolTip(QStringLiteral("Remove the selected document"));
  remove->setGeometry(kFieldX + 26, 84, 24, 22);
  // Nothing is selected in a new table, so there is nothing to remove yet.
  remove->setEnabled(false);
  register_(O::removeDocumentButton, remove);
}

void ContactSupportWindow::buildTicketsPage() {
  QWidget* navigation = page(O::navigationView);
  auto* tickets = new QWidget(navigation);
  tickets->setGeometry(navigation->rect());
  tickets->hide();
  register_(O::ticketsView, tickets);
  makeLabel(tickets, QStringLiteral("Your open tickets on the support desk:"), QRect(kLabelX, 6, 400, 24));

  auto* table = new QTableView(tickets);
  // On a page of 352 the table is 352 - 32 - 44 = 276 high. layoutContents repeats this sum for
  // other heights, so a change to the 32 or the foot has to be made in both places.
  table->setGeometry(kLabelX, 32, tickets->width() - 2 * kLabelX, tickets->height() - 32 - kPageFoot);
  auto* model = new ContactSupportTableModel(QLatin1String(O::ticketListingTableView),
                                             {QStringLiteral("tickets"), QStringLiteral("selected")}, table);
  model->setTarget(target_);
  table->setModel(model);
  // Column 0 is the `tickets` column, drawn by this delegate. A view does not take ownership of a
  // delegate, so the table is passed as its parent to have it deleted along with the table.
  table->setItemDelegateForColumn(0, new TicketCell(table));
  table->horizontalHeader()->hide();
  // Setting the mode of a single section needs that section to exist, so this has to come after
  // `setModel`. The ticket column takes up the width that the fixed 40 of the second column
  // leaves.
  table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
  table->horizontalHeader()->resizeSection(1, 40);
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(TicketCell::kRowHeight);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setShowGrid(false);
  table->setAlternatingRowColors(true);
  register_(O::ticketListingTableView, table);
  tables_.insert(QLatin1String(O::ticketListingTableView), model);

  // Made after the table, so it is stacked above it, and centred on it: 32 + 276 / 2 - 12 = 158.
  // The spinner below lies over the same middle.
  auto* none = makeLabel(tickets, QStringLiteral("No open ticket was found for this e-mail address."),
                         QRect(table->x(), table->y() + table->height() / 2 - 12, table->width(), 24), Qt::AlignCenter);
  none->hide();
  register_(O::noTicketsFoundField, none);
  auto* listing = new SpinningIndicator(tickets);
  listing->setGeometry(table->x() + table->width() / 2 - 16, table->y() + table->height() / 2 - 16, 32, 32);
  register_(O::listingIndicator, listing);

  auto* online = new QPushButton(QStringLiteral("View Online"), tickets);
  // Looked up by this name in two places: connectActions wires it and layoutContents keeps it in
  // the page's foot.
  online->setObjectName(QStringLiteral("viewOnlineButton"));
  online->setGeometry(kLabelX, tickets->height() - kPageFoot + 8, 110, 28);
}

// Builds the reply page. Only the title, the label and the top of the text are final here;
// layoutUpdateView stacks the two blocks up from the foot and gives the text the height that is
// left.
void ContactSupportWindow::buildReplyPage() {
  QWidget* navigation = page(O::navigationView);
  auto* reply = new QWidget(navigation);
  reply->setGeometry(navigation->rect());
  reply->hide();
  register_(O::updateTicketView, reply);
  auto* title = makeLabel(reply, QString(), QRect(kLabelX, 8, reply->width() - 2 * kLabelX, 24));
  title->setFont(sized(title->font(), 12, true));
  register_(O::updatingTicketTitle, title);
  register_(O::replyDescriptionLabel, formLabel(reply, QStringLiteral("Your reply *"), 40));
  auto* text = new DidChangeTextView(reply);
  text->setFont(descriptionFont());
  // The height of 120 is a starting value that layoutUpdateView replaces when loadWindow does its
  // first layout.
  text->setGeometry(kFieldX, 40, 512, 120);
  register_(O::replyDescriptionTextView, text);

  replyOccuredBlock_ = new QWidget(reply);
  replyOccuredBlock_->setObjectName(QStringLiteral("replyOccuredBlock"));
  replyOccuredBlock_->resize(reply->width(), kOccuredBlockHeight);
  register_(O::occuredReplyLabel, formLabel(replyOccuredBlock_, QStringLiteral("It happened *"), 2));
  register_(O::occuredReplyPopUpButton, makePopUp(replyOccuredBlock_, kOccuredTitles, QRect(kFieldX, 2, 150, kRowHeight)));
  register_(O::occuredDateReplyPicker, makeDatePicker(replyOccuredBlock_, QRect(kFieldX + 158, 2, 170, kRowHeight)));
  register_(O::occuredReplyStar, makeStar(replyOccuredBlock_, QRect(kFieldX + 332, 2, 10, kRowHeight)));

  replyAttachBlock_ = new QWidget(reply);
  replyAttachBlock_->setObjectName(QStringLiteral("replyAttachBlock"));
  replyAttachBlock_->resize(reply->width(), kAttachBlockHeight);
  auto* attach = new QCheckBox(QStringLiteral("Attach the support files (logs, preferences, system facts)"), replyAttachBlock_);
  attach->adjustSize();
  attach->move(kFieldX, 2);
  // On at first, as on the description page; the two boxes are separate controls and do not follow
  // each other.
  attach->setChecked(true);
  register_(O::attachFileReplyCheckBox, attach);
  auto* explanation = new QToolButton(replyAttachBlock_);
  explanation->setText(QStringLiteral("?"));
  explanation->setGeometry(attach->geometry().right() + 6, 1, 24, 24);
  explanation->setToolTip(QStringLiteral("What is sent"));
  register_(O::filesAttachedReplyExplanationButton, explanation);
}

void ContactSupportWindow::buildResultPage() {
  QWidget* navigation = page(O::navigationView);
  auto* result = new QWidget(navigation);
  result->setGeometry(navigation->rect());
  result->hide();
  register_(O::thankYouView, result);
  auto* title = makeLabel(result, QStringLiteral("Thank you!"), QRect(kLabelX + 10, 14, result->width() - 40, 32));
  title->setFont(sized(title->font(), 18, true));
  register_(O::thankYouTitleField, title);
  auto* text = new QTextBrowser(result);
  // Ends 14 above the page's lower edge, since 56 + 14 makes the 70 taken off. layoutContents uses
  // the same 14 when the page changes height.
  text->setGeometry(kLabelX + 10, 56, result->width() - 40, result->height() - 70);
  // With links opened by the browser itself, a click would try to load the address into this view
  // and replace the text. Switched off, `anchorClicked` is still emitted, and connectActions sends
  // the address on to linkActivated.
  text->setOpenLinks(false);
  text->setOpenExternalLinks(false);
  text->setFrameShape(QFrame::NoFrame);
  // Lets the page's background show through, so the text looks like part of the page instead of a
  // boxed field.
  text->viewport()->setAutoFillBackground(false);
  register_(O::thankYouTextView, text);
}

void ContactSupportWindow::buildSheets() {
  const auto sheet = [this](const char* name, const QSize& size) {
    // The window as parent keeps the dialog above it and deletes it with it. Being outside
    // `contents_`, the sheets do not take part in the search for unnamed buttons in connectActions
    // or in a shake of the contents.
    auto* dialog = new ContactSupportSheet(this);
    dialog->setObjectName(QLatin1String(name));
    // Blocks input to the wizard's window while the sheet is up, but not to other windows of the
    // program.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFixedSize(size);
    // Entered twice: `sheets_` keeps it as a dialog, for use as a sheet, and `outlets_` lets it be
    // found by name like any control.
    sheets_.insert(QLatin1String(name), dialog);
    outlets_.insert(QLatin1String(name), dialog);
    return dialog;
  };

  ContactSupportSheet* explanation = sheet(O::filesAttachedExplanationWindow, {440, 200});
  explanation->setWindowTitle(QStringLiteral("Support files"));
  auto* text = makeLabel(explanation,
                         QStringLiteral("With this box on, a zip file goes with your request: the program's logs and "
                                        "preferences, the system's log of the days around the problem, the documents "
                                        "you list and facts about this computer (model, system version, processor, "
                                        "memory and disks).\n\nNothing else is read, and no password or credential is "
                                        "ever included."),
                         QRect(20, 16, 400, 130), Qt::AlignLeft | Qt::AlignTop);
  text->setWordWrap(true);
  auto* ok = new QPushButton(QStringLiteral("OK"), explanation);
  ok->setObjectName(QStringLiteral("filesAttachedExplanationOKButton"));
  ok->setGeometry(440 - 20 - 80, 200 - 16 - 30, 80, 30);
  ok->setDefault(true);
  // The button just reports the click and does not close the dialog. OK, Escape and the close box
  // thereby take the same way through the target, and with no target set none of them has an
  // effect.
  connect(ok, &QPushButton::clicked, this, [this] {
    if (target_) target_->closeFilesAttachedExplanationWindow();
  });
  explanation->onReject = [this] {
    if (target_) target_->closeFilesAttachedExplanationWindow();
  };

  ContactSupportSheet* uploading = sheet(O::uploadingFilesWindow, {360, 110});
  uploading->setWindowTitle(QStringLiteral("Uploading"));
  auto* spinner = new SpinningIndicator(uploading);
  spinner->setGeometry(20, 22, 24, 24);
  register_(O::uploadingIndicator, spinner);
  makeLabel(uploading, QStringLiteral("Uploading files…"), QRect(54, 20, 280, 28));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), uploading);
  cancel->setObjectName(QStringLiteral("uploadingCancelButton"));
  cancel->setGeometry(360 - 20 - 90, 110 - 14 - 30, 90, 30);
  connect(cancel, &QPushButton::clicked, this, [this] {
    if (target_) target_->cancelUpload();
  });
  // Dismissing this sheet counts as cancelling the upload, so it cannot vanish while the upload
  // goes on unnoticed.
  uploading->onReject = [this] {
    if (target_) target_->cancelUpload();
  };

  // No `onReject` is set and there is no button, so the user has no way to dismiss this sheet; it
  // stays until it is ended from code.
  ContactSupportSheet* activity = sheet(O::activityLogWindow, {360, 90});
  activity->setWindowTitle(QStringLiteral("Support files"));
  register_(O::activityLogTextField, makeLabel(activity, QString(), QRect(20, 14, 320, 24)));
  auto* progress = new QProgressBar(activity);
  progress->setGeometry(20, 48, 320, 18);
  progress->setTextVisible(false);
  // An empty bar that stands still. A range of 0 to 0 would make QProgressBar show its moving busy
  // display instead.
  progress->setRange(0, 1);
  progress->setValue(0);
  register_(O::activityLogProgressIndicator, progress);
}

// Wires the controls to the target. The lambdas capture the window and read `target_` when the
// signal comes, so a target that is replaced or set to null later takes effect without connecting
// again.
void ContactSupportWindow::connectActions() {
  // Uses `clicked`, which a user's press emits but `setChecked` does not, so setting a check box
  // from code causes no action. The attach boxes are absent from the list below: toggling them
  // reports nothing, and their state has to be asked for.
  const auto button = [this](const char* name, void (ContactSupportWindowTarget::*action)()) {
    connect(outletAs<QAbstractButton>(QLatin1String(name)), &QAbstractButton::clicked, this, [this, action] {
      if (target_) (target_->*action)();
    });
  };
  button(O::nextButton, &ContactSupportWindowTarget::performContinueAction);
  button(O::previousButton, &ContactSupportWindowTarget::previousButtonPushed);
  button(O::filesAttachedExplanationButton, &ContactSupportWindowTarget::showFilesAttachedExplanationWindow);
  // Both question-mark buttons lead to the same sheet, so the target is not told which page it was
  // opened from.
  button(O::filesAttachedReplyExplanationButton, &ContactSupportWindowTarget::showFilesAttachedExplanationWindow);
  button(O::removeDocumentButton, &ContactSupportWindowTarget::removeDocument);
  button(O::sendButton, &ContactSupportWindowTarget::submitNewTicket);
  button(O::alreadySearchedInDBCheckBox, &ContactSupportWindowTarget::alreadySearchedInDBBoxAction);
  button(O::agreeCheckBox, &ContactSupportWindowTarget::agreeAction);
  // For buttons that have an object name but no outlet. The search covers `contents_` and its
  // descendants, so both names must stay unique there.
  const auto named = [this](const char* objectName, void (ContactSupportWindowTarget::*action)()) {
    connect(contents_->findChild<QAbstractButton*>(QLatin1String(objectName)), &QAbstractButton::clicked, this,
            [this, action] {
              if (target_) (target_->*action)();
            });
  };
  named("addDocumentButton", &ContactSupportWindowTarget::addDocument);
  named("viewOnlineButton", &ContactSupportWindowTarget::viewTicketOnline);

  // `idClicked` comes from user clicks alone, unlike `idToggled`, which would also report a row
  // checked from code. The id is dropped, so the target has to ask for the selected row.
  connect(outlet(QLatin1String(O::contactTypeChoiceMatrix))->findChild<QButtonGroup*>(), &QButtonGroup::idClicked,
          this, [this] {
            if (target_) target_->contactTypeChose();
          });

  // Each text field reports in three ways: its own action when editing finishes, by Return or by
  // losing the focus; every change of text under its outlet name; and Return separately, as a
  // question whether editing may end.
  const auto field = [this](const char* name, void (ContactSupportWindowTarget::*action)()) {
    auto* edit = outletAs<QLineEdit>(QLatin1String(name));
    const QString outletName = QLatin1String(name);
    connect(edit, &QLineEdit::editingFinished, this, [this, action] {
      if (target_) (target_->*action)();
    });
    // `textChanged` is also emitted when code sets the text, so a setter that is not to report
    // back has to block the field's signals.
    connect(edit, &QLineEdit::textChanged, this, [this, outletName] {
      if (target_) target_->controlTextDidChange(outletName);
    });
    // Return ends the editing as leaving the field does.
    connect(edit, &QLineEdit::returnPressed, this, [this, outletName] {
      // QLineEdit emits `returnPressed` before `editingFinished`, so on Return the target gets
      // this call ahead of the field's action. The answer is not used here.
      if (target_) target_->controlTextShouldEndEditing(outletName);
    });
    // Lets eventFilter see the field's events before the field handles them.
    edit->installEventFilter(this);
  };
  field(O::emailField, &ContactSupportWindowTarget::emailFieldAction);
  field(O::yourNameField, &ContactSupportWindowTarget::yourNameFieldAction);
  field(O::yourCompanyField, &ContactSupportWindowTarget::yourCompanyFieldAction);
  field(O::endUserCompanyField, &ContactSupportWindowTarget::endUserCompanyFieldAction);
  field(O::titleField, &ContactSupportWindowTarget::titleFieldAction);

  const auto popUp = [this](const char* name, void (ContactSupportWindowTarget::*action)()) {
    // `activated` is emitted when the user picks an item, even the one already shown, and not when
    // code changes the index. `currentIndexChanged` would report the controller's own settings
    // back to it.
    connect(outletAs<QComboBox>(QLatin1String(name)), &QComboBox::activated, this, [this, action] {
      if (target_) (target_->*action)();
    });
  };
  popUp(O::requesterType, &ContactSupportWindowTarget::requesterTypeAction);
  popUp(O::occuredPopUpButton, &ContactSupportWindowTarget::occuredAction);
  popUp(O::occuredReplyPopUpButton, &ContactSupportWindowTarget::occuredReplyAction);
  // This signal follows any change of the value, whether typed, picked in the calendar or set from
  // code, including a date pushed inside new limits.
  connect(outletAs<QDateTimeEdit>(QLatin1String(O::occuredDatePicker)), &QDateTimeEdit::dateTimeChanged, this, [this] {
    if (target_) target_->occuredDatePickerAction();
  });

  for (const char* name : {O::problemDescriptionTextView, O::replyDescriptionTextView})
    outletAs<DidChangeTextView>(QLatin1String(name))->setDelegate(target_);

  for (ContactSupportTableModel* model : std::as_const(tables_)) {
    auto* table = outletAs<QTableView>(model->outlet());
    const QString name = model->outlet();
    // `setModel` created this selection model, so giving the table another model later would drop
    // the connection. The signal also follows selections made from code. The name is copied into
    // the lambda, so it does not depend on the loop's variables.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, name] {
      if (target_) target_->tableViewSelectionDidChange(name);
    });
  }

  // Links from the label and from the result text meet in linkActivated. The label delivers a
  // string and the browser a QUrl, which is why the second is converted.
  auto* helpCenter = outletAs<QLabel>(QLatin1String(O::knowledgeBaseHyperLinkLabel));
  connect(helpCenter, &QLabel::linkActivated, this, &ContactSupportWindow::linkActivated);
  connect(outletAs<QTextBrowser>(QLatin1String(O::thankYouTextView)), &QTextBrowser::anchorClicked, this,
          [this](const QUrl& url) { linkActivated(url.toString()); });
}

// Fits everything to the window's present height. Widths stay as built; the pages, the tables and
// texts that can grow, and the controls tied to a lower edge are set again from the height, so
// repeated calls give the same result.
void ContactSupportWindow::layoutContents() {
  // A resize can arrive before loadWindow has made any controls.
  if (!contents_) return;
  // While the contents themselves are being shaken, the animation owns their position, and setting
  // the geometry here would make them jump. A shake of the window itself does not stand in the
  // way.
  if (!shake_ || shake_->state() == QAbstractAnimation::Stopped || shakeTarget_ != contents_)
    contents_->setGeometry(rect());
  QWidget* navigation = page(O::navigationView);
  // The area takes up all added height: 352 in a window of 446, 432 in one of 526. The lower bound
  // of 0 counts for windows less than 94 high, where the difference would be negative.
  navigation->resize(navigation->width(), std::max(0, height() - kNavigationTop - kBottomBar));
  for (const char* name : {O::contactTypeView, O::profilerView, O::ticketsView, O::updateTicketView, O::thankYouView})
    page(name)->setGeometry(navigation->rect());
  // Goes through every outlet, including sheets and controls inside pages, but moves just those
  // that buildFrame gave an offset.
  for (const QPointer<QWidget>& widget : std::as_const(outlets_)) {
    if (!widget) continue;
    const QVariant offset = widget->property(kBottomOffset);
    if (offset.isValid()) widget->move(widget->x(), height() - offset.toInt());
  }
  QWidget* tickets = page(O::ticketsView);
  auto* table = outlet(QLatin1String(O::ticketListingTableView));
  // The pages already have their new size at this point, which the sums from here on rely on. With
  // a page of 432 the table becomes 432 - 32 - 44 = 356 high.
  table->resize(table->width(), tickets->height() - 32 - kPageFoot);
  QWidget* none = outlet(QLatin1String(O::noTicketsFoundField));
  // Centred from the table's new height, so this has to follow the resize above.
  none->move(none->x(), table->y() + table->height() / 2 - none->height() / 2);
  QWidget* listing = outlet(QLatin1String(O::listingIndicator));
  listing->move(listing->x(), table->y() + table->height() / 2 - listing->height() / 2);
  QWidget* online = tickets->findChild<QWidget*>(QStringLiteral("viewOnlineButton"));
  online->move(online->x(), tickets->height() - kPageFoot + 8);
  QWidget* result = page(O::thankYouView);
  QWidget* text = outlet(QLatin1String(O::thankYouTextView));
  text->resize(text->width(), result->height() - text->y() - 14);
  QWidget* missing = outlet(QLatin1String(O::missingInfosLabel));
  missing->move(missing->x(), page(O::profilerView)->height() - kPageFoot + 12);
  // The page that holds the documents area places it.
  const QWidget* holder = outlet(QLatin1String(O::documentsView))->parentWidget();
  // The two layouts below overwrite these flags with their arguments, which may be false merely
  // because the other page holds the area. The requested values are therefore saved first and put
  // back at the end; otherwise one resize would make a page forget that it wants the documents.
  const bool profilerDocuments = profilerDocumentsShown_;
  const bool updateDocuments = updateDocumentsShown_;
  // The area can be on one page at a time, and a layout called with true takes it over. Passing
  // true just for the page that holds it now keeps a mere resize from moving the area to the other
  // page.
  layoutProfilerView(profilerWithUserInformation_, profilerDocuments && holder == page(O::profilerView));
  layoutUpdateView(updateDocuments && holder == page(O::updateTicketView));
  profilerDocumentsShown_ = profilerDocuments;
  updateDocumentsShown_ = updateDocuments;
}

void ContactSupportWindow::loadDocumentInterface() {
  if (!loaded_) loadWindow();
  QWidget* profiler = page(O::profilerView);
  QWidget* documents = outlet(QLatin1String(O::documentsView));
  if (documents->parentWidget() != profiler) documents->setParent(profiler);
  // At (0, 44) from the page's lower edge.
  documents->move(0, profiler->height() - kPageFoot - documents->height());
  // Needed even for an area that was visible before, because `setParent` hides the widget it
  // moves.
  documents->show();
  // Remembered so that the next layoutContents places the area again. At a page height of 352 it
  // lands at 352 - 44 - 110 = 198, over the form; once the window has grown by 80 it moves to 278,
  // just below the occurrence block.
  profilerDocumentsShown_ = true;
}

// Arranges the description page for one of its two uses and records the arguments, so that
// layoutContents can repeat the layout at a new height.
void ContactSupportWindow::layoutProfilerView(bool withUserInformation, bool documentsAreaShown) {
  if (!loaded_) loadWindow();
  profilerWithUserInformation_ = withUserInformation;
  profilerDocumentsShown_ = documentsAreaShown;
  QWidget* profiler = page(O::profilerView);
  QWidget* documents = outlet(QLatin1String(O::documentsView));
  // Takes the area over from the reply page if it is there. An area already on this page keeps its
  // visibility, and passing false does not hide it: it is then just left out of the placement.
  if (documentsAreaShown && documents->parentWidget() != profiler) {
    documents->setParent(profiler);
    documents->show();
  }
  // The attach block goes with the user's details, and the introduction takes their place, so
  // exactly one of the two sets is unhidden.
  outlet(QLatin1String(O::userInformationView))->setHidden(!withUserInformation);
  attachBlock_->setHidden(!withUserInformation);
  gatherIntroLabel_->setHidden(withUserInformation);
  const int pageHeight = profiler->height();
  if (withUserInformation) {
    // Stacked from the top: the attach block at 224, the occurrence block at 250, ending at 278.
    // These positions do not depend on the page's height.
    int y = kUserInformationHeight;
    attachBlock_->move(0, y);
    y += kAttachBlockHeight;
    occuredBlock_->move(0, y);
    // Placed from the foot upwards instead. On a page of 432 that is 432 - 44 - 110 = 278, exactly
    // where the occurrence block ends; on a lower page the two would overlap.
    if (documentsAreaShown) documents->move(0, pageHeight - kPageFoot - documents->height());
    return;
  }
  // The remaining blocks stacked and centred in the page.
  const int gap = 12;
  const int introHeight = gatherIntroLabel_->height();
  // Sums up the stack before placing it. Without documents it is 40 + 12 + 28 = 80, so on a page
  // of 352 it starts at (308 - 80) / 2 = 114. With them it is 202 and starts at 53, with the
  // documents at 105 and the occurrence block at 227.
  int total = introHeight + gap + kOccuredBlockHeight;
  if (documentsAreaShown) total += documents->height() + gap;
  // A stack taller than the room above the foot starts at the top edge instead of above it.
  int y = std::max(0, (pageHeight - kPageFoot - total) / 2);
  gatherIntroLabel_->move(gatherIntroLabel_->x(), y);
  y += introHeight + gap;
  if (documentsAreaShown) {
    documents->move(0, y);
    y += documents->height() + gap;
  }
  occuredBlock_->move(0, y);
}

// Lays the reply page out from the bottom up: documents if wanted, then the attach block, then the
// occurrence block, and the text takes what remains. The blocks so stay next to the foot, and
// extra height goes to the text.
void ContactSupportWindow::layoutUpdateView(bool documentsAreaShown) {
  if (!loaded_) loadWindow();
  updateDocumentsShown_ = documentsAreaShown;
  QWidget* reply = page(O::updateTicketView);
  QWidget* documents = outlet(QLatin1String(O::documentsView));
  QWidget* text = outlet(QLatin1String(O::replyDescriptionTextView));
  const int pageHeight = reply->height();
  int bottom = pageHeight - kPageFoot;
  if (documentsAreaShown) {
    // Fetches the shared area from the description page. Without the call to `show` it would stay
    // hidden after the change of parent.
    if (documents->parentWidget() != reply) {
      documents->setParent(reply);
      documents->show();
    }
    documents->move(0, bottom - documents->height());
    // Raises the line on which the remaining blocks stand, so they need no case of their own for
    // the documents.
    bottom -= documents->height();
  }
  replyAttachBlock_->move(0, bottom - kAttachBlockHeight);
  // On a page of 352 without documents the attach block is at 282 and this one at 250. On a page
  // of 432 with documents they are at 252 and 220. The extra 4 keeps the two rows apart.
  replyOccuredBlock_->move(0, bottom - kAttachBlockHeight - kOccuredBlockHeight - 4);
  // Has to come after the occurrence block is placed, as it measures up to it with a gap of 8: 250
  // - 8 - 40 = 202 in the first case, 172 in the second. On a very low page the text keeps 40 and
  // may then reach into the blocks below.
  text->resize(text->width(), std::max(40, replyOccuredBlock_->y() - 8 - text->y()));
}
