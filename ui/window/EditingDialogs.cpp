/*
 * Builds the window-modal dialogs for still-image durations, live clips and offline clips. The
 * still-image and offline ones expose a seconds field that the caller reads. LiveClipDialog works
 * on a LiveClipSheet shared with its caller: the constructor fills the widgets from it, source
 * choices are written back as they happen, and title and duration only on OK. The sheet must
 * exist, and its source entries are read during construction.
 */
#include "EditingDialogs.h"

#include "LiveClipSheet.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

QDoubleSpinBox* makeSecondsField(QWidget* parent, const char* name) {
  auto* field = new QDoubleSpinBox(parent);
  field->setObjectName(QLatin1String(name));
  // The range and decimals come before any setValue(), which clamps and rounds to them. With the
  // spin box defaults, a longer duration would be cut to 99.99.
  field->setRange(0, 359999);
  field->setDecimals(2);
  field->setSuffix(QStringLiteral(" s"));
  return field;
}

QDialogButtonBox* makeButtons(QDialog* dialog, const char* okName) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QLatin1String(okName));
  // QDialog::accept is virtual, so for a LiveClipDialog this connection reaches its own accept()
  // with the duration check.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace

StillImageDurationDialog::StillImageDurationDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("stillImageDurationPanel"));
  setWindowTitle(tr("Still Image Duration"));
  setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  field_ = makeSecondsField(this, "stillImageDurationTextField");
  field_->setValue(10);
  form->addRow(tr("Duration:"), field_);
  layout->addLayout(form);
  layout->addWidget(makeButtons(this, "okStillImageDurationButton"));
}

double StillImageDurationDialog::seconds() const { return field_->value(); }

LiveClipDialog::LiveClipDialog(QWidget* parent, std::shared_ptr<LiveClipSheet> sheet)
    : QDialog(parent), sheet_(std::move(sheet)) {
  setObjectName(QStringLiteral("makeLiveClipPanel"));
  setWindowTitle(tr("Live Clip"));
  setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  titleField_ = new QLineEdit(this);
  titleField_->setObjectName(QStringLiteral("liveClipTitleField"));
  titleField_->setText(sheet_->title.text);
  titleField_->setPlaceholderText(sheet_->title.placeholder);
  form->addRow(tr("Title:"), titleField_);
  sourcePopUp_ = new QComboBox(this);
  sourcePopUp_->setObjectName(QStringLiteral("livePopupButton"));
  form->addRow(tr("Live source:"), sourcePopUp_);
  durationField_ = new QLineEdit(this);
  durationField_->setObjectName(QStringLiteral("liveClipDurationField"));
  durationField_->setText(sheet_->duration.text);
  durationField_->setPlaceholderText(sheet_->duration.placeholder);
  form->addRow(tr("Duration:"), durationField_);
  layout->addLayout(form);
  layout->addWidget(makeButtons(this, "makeLiveClipPanelOKButton"));
  reloadSourcePopUp();
  // The activated signal comes from the user's choice only, so rebuilding the pop-up or setting
  // its index in code doesn't lead back into sourceActivated().
  connect(sourcePopUp_, &QComboBox::activated, this, &LiveClipDialog::sourceActivated);
}

void LiveClipDialog::reloadSourcePopUp() {
  // Clearing and refilling moves the current index several times; the blocker hides those steps
  // from listeners.
  const QSignalBlocker blocker(sourcePopUp_);
  sourcePopUp_->clear();
  auto* model = qobject_cast<QStandardItemModel*>(sourcePopUp_->model());
  for (const LiveSourcePopUp::Entry& entry : sheet_->source.entries) {
    if (entry.kind == LiveSourcePopUp::Kind::Separator) {
      // The separator takes a row of its own, so row numbers in the pop-up stay equal to indexes
      // in the sheet's entries. sourceActivated() and accept() depend on that.
      sourcePopUp_->insertSeparator(sourcePopUp_->count());
      continue;
    }
    sourcePopUp_->addItem(entry.title, entry.tag);
    // A combo box has no call to disable one row, so this goes through its item model, where the
    // row just added is the last.
    if (!entry.enabled && model) {
      if (QStandardItem* item = model->item(sourcePopUp_->count() - 1)) item->setEnabled(false);
    }
  }
  sourcePopUp_->setCurrentIndex(sheet_->source.selected);
  lastSelected_ = sheet_->source.selected;
}

void LiveClipDialog::sourceActivated(int index) {
  // The range check has to come before the index is used on the entries.
  if (index < 0 || std::size_t(index) >= sheet_->source.entries.size()) return;
  if (sheet_->source.entries[std::size_t(index)].kind == LiveSourcePopUp::Kind::EditLiveSources) {
    // The editor, not a choice: the pop-up comes back as it was, built again.
    sheet_->source.selected = lastSelected_;
    // The callback may change the sheet's entries, hence the rebuild after it.
    if (sheet_->editLiveSources) sheet_->editLiveSources();
    // Copied first, because reloadSourcePopUp() overwrites lastSelected_ with the sheet's
    // selection.
    const int kept = lastSelected_;
    reloadSourcePopUp();
    // The row is restored only if it still exists. With 4 rows left, a kept row of 5 is dropped
    // and the selection made by the reload stands.
    if (kept >= 0 && kept < sourcePopUp_->count()) sourcePopUp_->setCurrentIndex(kept);
    // Read back from the pop-up, so that the dialog and the sheet agree on what is really shown.
    lastSelected_ = sourcePopUp_->currentIndex();
    sheet_->source.selected = lastSelected_;
    return;
  }
  sheet_->source.selected = index;
  lastSelected_ = index;
}

void LiveClipDialog::accept() {
  // The check comes before any write, so refused text leaves the sheet's title and duration as
  // they were. Empty text is accepted, and applyTo() then leaves the durations alone.
  if (!sheet_->isAcceptableDurationText(durationField_->text())) {
    QApplication::beep();
    return;
  }
  sheet_->title.text = titleField_->text();
  sheet_->duration.text = durationField_->text();
  sheet_->source.selected = sourcePopUp_->currentIndex();
  QDialog::accept();
}

// The panel belongs to the parent and the duration field to the panel, so the pointer handed out
// is good only while the panel lives.
QFileDialog* makeOfflineClipPanel(QWidget* parent, const QString& proposedName, double duration,
                                  QDoubleSpinBox** durationField) {
  auto* panel = new QFileDialog(parent);
  panel->setObjectName(QStringLiteral("offlineClipPanel"));
  panel->setWindowTitle(QObject::tr("New Offline Clip"));
  panel->setWindowModality(Qt::WindowModal);
  // The accessory row below is added to the dialog's own widget layout, which a native dialog
  // would not show.
  panel->setOption(QFileDialog::DontUseNativeDialog, true);
  panel->setOption(QFileDialog::DontConfirmOverwrite, true);
  panel->setAcceptMode(QFileDialog::AcceptSave);
  panel->setFileMode(QFileDialog::AnyFile);
  panel->selectFile(proposedName);
  auto* accessory = new QWidget(panel);
  accessory->setObjectName(QStringLiteral("offlineAccessoryView"));
  auto* row = new QHBoxLayout(accessory);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(new QLabel(QObject::tr("Duration:"), accessory));
  QDoubleSpinBox* field = makeSecondsField(accessory, "offlineDurationTextField");
  field->setValue(duration);
  row->addWidget(field);
  row->addStretch(1);
  if (auto* grid = qobject_cast<QGridLayout*>(panel->layout())) {
    // rowCount() is the first row past the existing ones, and the accessory spans all columns
    // there. If the layout is not a grid, the field is still created and handed out but not
    // placed.
    grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
  }
  if (durationField) *durationField = field;
  return panel;
}
