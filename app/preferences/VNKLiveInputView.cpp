/*
 * Builds the Qt widgets of the live source list and of the popover that edits one source, and ties
 * them to the controls held by VNKLiveInputViewController. Presses, row changes and typed text go
 * to that controller; its signals come back and make the widgets refill the table, show or hide
 * the popover, or swap the settings view of the selected input. No source data is kept here, so a
 * refill reads the cells from the controller again. Both classes hold a plain reference to the
 * controller, which therefore has to outlive them.
 */
#include "ControlBinding.h"
#include "PreferencesPaneViews.h"
#include "VNKLiveInputViewController.h"
#include "VNKSourceTableCellView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Marks a format combo box that is already bound. The mark sits on the widget itself because the
// box belongs to an input and can come back into the popover many times; binding it again each
// time would stack up connections.
const char kBoundProperty[] = "caldraneFormatPopUpBound";

// The source configuration popover: the name, the input, the input's own settings view.
class LiveConfigurationPopover : public QDialog {
 public:
  LiveConfigurationPopover(VNKLiveInputViewController& pane, QWidget* parent)
      : QDialog(parent, Qt::Tool), pane_(pane) {
    setObjectName(QStringLiteral("inputConfigurationPopover"));
    setWindowTitle(QStringLiteral("Live Source"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    nameField_ = new QLineEdit(this);
    nameField_->setObjectName(QStringLiteral("liveNameTextField"));
    ControlBinding::bindTextField(nameField_, &pane.liveNameTextField());
    form->addRow(QStringLiteral("Name:"), nameField_);
    auto* inputs = new QComboBox(this);
    inputs->setObjectName(QStringLiteral("videoInputDevicePopupButton"));
    ControlBinding::bindPopUpButton(inputs, &pane.videoInputDevicePopupButton());
    form->addRow(QStringLiteral("Video input:"), inputs);
    layout->addLayout(form);

    container_ = new QWidget(this);
    container_->setObjectName(QStringLiteral("inputConfigurationContainerView"));
    containerLayout_ = new QVBoxLayout(container_);
    containerLayout_->setContentsMargins(0, 0, 0, 0);
    container_->setMinimumSize(320, 60);
    layout->addWidget(container_, 1);
    auto* noDevice = new QLabel(QStringLiteral("No device selected"), this);
    noDevice->setObjectName(QStringLiteral("noDeviceSelectedBox"));
    noDevice->setAlignment(Qt::AlignCenter);
    noDevice->setFrameShape(QFrame::StyledPanel);
    ControlBinding::bindControl(noDevice, &pane.noDeviceSelectedBox());
    layout->addWidget(noDevice);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("inputConfigurationCancelButton"));
    ControlBinding::bindButton(cancel, &pane.inputConfigurationCancelButton());
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("inputConfigurationOkButton"));
    ok->setDefault(true);
    // The name being typed counts, as a field's value does when its window's OK is pressed.
    QObject::connect(ok, &QPushButton::clicked, this, [this] {
      // The text has to be copied before the press, because the press runs
      // liveConfigurationOkButtonPushed, which reads the name from the controller's field and not
      // from this widget.
      pane_.liveNameTextField().setText(nameField_->text());
      pane_.inputConfigurationOkButton().userPress();
    });
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    QObject::connect(&pane, &VNKLiveInputViewController::inputConfigurationSettingsViewChanged, this,
                     [this] { showSettingsView(); });
    // The popover is made only when it is first shown, after the controller has already chosen an
    // input and sent its signal, so the view current by then is fetched here.
    showSettingsView();
  }
  // Takes the settings view out before the base destructor deletes the child widgets; otherwise
  // the input's own view would go with them.
  ~LiveConfigurationPopover() override { releaseSettingsView(); }

 protected:
  // Escape and the window's close box end up here. The dialog does not hide itself: the controller
  // closes the popover and its signal hides the dialog, which keeps the controller's shown flag in
  // step with the screen.
  void reject() override { pane_.liveConfigurationCancelButtonPushed(); }

 private:
  // The input's view belongs to its input: it is taken out, never deleted.
  void releaseSettingsView() {
    // Null when nothing is shown, and also when the input has deleted its view in the meantime,
    // since a QPointer clears itself.
    if (shown_) {
      containerLayout_->removeWidget(shown_);
      shown_->hide();
      shown_->setParent(nullptr);
    }
    shown_ = nullptr;
  }
  // Swaps the shown settings view for the controller's current one. An input without a view, or
  // one whose view is not a widget, leaves the container empty.
  void showSettingsView() {
    auto* view = qobject_cast<QWidget*>(pane_.inputConfigurationSettingsView());
    if (view == shown_) return;
    releaseSettingsView();
    if (!view) return;
    shown_ = view;
    containerLayout_->addWidget(view);
    // releaseSettingsView hid the view explicitly, and a widget hidden that way does not reappear
    // with its parent.
    view->show();
    if (auto* formats = qobject_cast<QComboBox*>(pane_.videoFormatPopupButtonView())) {
      if (!formats->property(kBoundProperty).toBool()) {
        formats->setProperty(kBoundProperty, true);
        ControlBinding::bindPopUpButton(formats, &pane_.videoFormatPopupButton());
      }
    }
  }

  VNKLiveInputViewController& pane_;
  QLineEdit* nameField_ = nullptr;
  QWidget* container_ = nullptr;
  QVBoxLayout* containerLayout_ = nullptr;
  QPointer<QWidget> shown_;
};

// The pane: the table of sources over a footer with Add and Remove.
class LiveInputView : public QWidget {
 public:
  explicit LiveInputView(VNKLiveInputViewController& pane) : pane_(pane) {
    setObjectName(QStringLiteral("liveInputPreferencesView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    table_ = new QListWidget(this);
    table_->setObjectName(QStringLiteral("tableView"));
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(table_, 1);
    // Over the table's empty viewport, as large as it.
    empty_ = new QLabel(QStringLiteral("No live source. Press + to add one."), table_->viewport());
    table_->viewport()->installEventFilter(this);
    empty_->setObjectName(QStringLiteral("noSourceAvailableImageView"));
    empty_->setAlignment(Qt::AlignCenter);

    auto* footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("footerView"));
    footer->setStyleSheet(QStringLiteral("#footerView { background: white; border-top: 1px solid lightgrey; }"));
    auto* bar = new QHBoxLayout(footer);
    bar->setContentsMargins(4, 2, 4, 2);
    auto* add = new QToolButton(footer);
    add->setObjectName(QStringLiteral("addLiveInputButton"));
    ControlBinding::bindButton(add, &pane.addLiveInputButton());
    // Kept as the place to open the popover when no row's settings button did, as after Add or a
    // double click.
    add_ = add;
    auto* remove = new QToolButton(footer);
    remove->setObjectName(QStringLiteral("removeLiveInputButton"));
    ControlBinding::bindButton(remove, &pane.removeLiveInputButton());
    bar->addWidget(add);
    bar->addWidget(remove);
    bar->addStretch(1);
    layout->addWidget(footer);

    QObject::connect(table_, &QListWidget::currentRowChanged, this, [this](int row) { pane_.setSelectedRow(row); });
    // Table rows and controller cells share the same indexes because fillTable adds the items in
    // the order of cells().
    QObject::connect(table_, &QListWidget::itemDoubleClicked, this,
                     [this](QListWidgetItem* item) { pane_.doubleClickAction(table_->row(item)); });
    QObject::connect(&pane, &VNKLiveInputViewController::cellsChanged, this, [this] { fillTable(); });
    QObject::connect(&pane, &VNKLiveInputViewController::popoverShownChanged, this,
                     [this](bool shown) { showPopover(shown); });
    fillTable();
    setFixedSize(520, 300);
    // The view is loaded: the input pop-up follows the inputs present.
    pane.updateInputSourceRelatedUI();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The label is in no layout, so it follows the viewport's size here. The event is passed on,
    // so the table still handles its own resize.
    if (watched == table_->viewport() && event->type() == QEvent::Resize) empty_->setGeometry(table_->viewport()->rect());
    return QWidget::eventFilter(watched, event);
  }

 private:
  // Rebuilds the rows from the controller's cells. The selection is read first because clear()
  // reports row -1 through currentRowChanged, which resets it in the controller. With row 2
  // selected, clear() sets the controller to -1, and setCurrentRow(2) at the end sets it back to
  // 2.
  void fillTable() {
    const int selected = pane_.selectedRow();
    table_->clear();
    for (const auto& cell : pane_.cells()) {
      auto* item = new QListWidgetItem(table_);
      auto* widget = new VNKSourceTableCellView(*cell);
      // A list item does not take its height from the widget set on it, so the size has to be
      // handed over.
      item->setSizeHint(widget->sizeHint());
      table_->setItemWidget(item, widget);
      // The settings button opens the popover next to its own row.
      QObject::connect(widget, &VNKSourceTableCellView::settingsButtonPressed, this,
                       [this, widget] { anchor_ = widget->settingsButtonWidget(); });
    }
    table_->setCurrentRow(selected);
    empty_->setVisible(pane_.cells().empty());
  }
  void showPopover(bool shown) {
    if (!shown) {
      if (popover_) popover_->hide();
      // Forgotten on closing, so that a later Add does not open the popover beside the row used
      // last.
      anchor_ = nullptr;
      return;
    }
    // Made once and then only hidden and shown again; as a child of this view it is deleted with
    // it.
    if (!popover_) popover_ = new LiveConfigurationPopover(pane_, this);
    QWidget* anchor = anchor_ ? anchor_.data() : add_.data();
    // To the right-hand edge of the control that opened it.
    if (anchor) popover_->move(anchor->mapToGlobal(QPoint(anchor->width(), 0)));
    popover_->show();
    popover_->raise();
  }

  VNKLiveInputViewController& pane_;
  QListWidget* table_ = nullptr;
  QLabel* empty_ = nullptr;
  QPointer<QWidget> add_;
  // The settings button of the row that opened the popover. A refill of the table can delete that
  // button, and the pointer then turns null and the Add button is used instead.
  QPointer<QWidget> anchor_;
  QPointer<LiveConfigurationPopover> popover_;
};

}  // namespace

// The view is made without a parent, so the caller takes ownership.
QWidget* makeLiveInputPreferencesView(VNKLiveInputViewController& pane) { return new LiveInputView(pane); }
