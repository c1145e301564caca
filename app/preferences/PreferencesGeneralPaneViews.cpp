/*
 * Builds the views of five preference panes, general, image capture, graphics, MIDI and nodes,
 * over the models of one shared PreferencesGeneralPanes. Helpers create a widget, name it and bind
 * it to its model, so the builders mostly state layout. Two panes need more: the graphics box is
 * moved and enabled from its model by a hand-made connection, and the nodes table goes through a
 * small Qt model that forwards reads and edits to the panes. That model and the selection lambda
 * refer to the panes object, which therefore has to outlive the views.
 */
#include "ControlBinding.h"
#include "PreferencesGeneralPanes.h"
#include "PreferencesPaneViews.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Like the helpers below, hands the widget to its parent, which deletes it; callers need not
// manage the returned pointer.
QComboBox* popUp(PopUpButtonModel& model, QWidget* parent, const char* name) {
  auto* widget = new QComboBox(parent);
  widget->setObjectName(QLatin1String(name));
  ControlBinding::bindPopUpButton(widget, &model);
  return widget;
}

QCheckBox* checkBox(CheckBoxModel& model, QWidget* parent, const char* name) {
  auto* widget = new QCheckBox(model.title(), parent);
  widget->setObjectName(QLatin1String(name));
  ControlBinding::bindCheckBox(widget, &model);
  return widget;
}

QLineEdit* textField(TextFieldModel& model, QWidget* parent, const char* name) {
  auto* widget = new QLineEdit(parent);
  widget->setObjectName(QLatin1String(name));
  ControlBinding::bindTextField(widget, &model);
  return widget;
}

QPushButton* button(ButtonModel& model, QWidget* parent, const char* name) {
  auto* widget = new QPushButton(model.title(), parent);
  widget->setObjectName(QLatin1String(name));
  ControlBinding::bindButton(widget, &model);
  return widget;
}

// A folder field with its choose button on one row.
QWidget* folderRow(TextFieldModel& field, ButtonModel& choose, QWidget* parent, const char* fieldName,
                   const char* buttonName) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  // The stretch gives the path field the spare width; the button keeps its own size.
  layout->addWidget(textField(field, row, fieldName), 1);
  layout->addWidget(button(choose, row, buttonName));
  return row;
}

// The nodes table reads the panes' data source; edits go back through it.
class NodesTableModel : public QAbstractTableModel {
 public:
  // A nodesChanged signal resets the whole table, whatever changed. No rows are cached here, so
  // begin and end can stand side by side: the view simply asks the panes again. A reset also drops
  // the view's selection.
  explicit NodesTableModel(PreferencesGeneralPanes& panes, QObject* parent) : QAbstractTableModel(parent), panes_(panes) {
    QObject::connect(&panes, &PreferencesGeneralPanes::nodesChanged, this, [this] {
      beginResetModel();
      endResetModel();
    });
  }
  int rowCount(const QModelIndex& parent) const override {
    // The table is flat: Qt may ask for the children of a cell too, and a valid parent must answer
    // 0. The same holds for the columns.
    return parent.isValid() ? 0 : panes_.numberOfRowsInTableView(panes_.nodesTableView());
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : int(PreferencesGeneralPanes::nodesTableColumnIdentifiers().size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // Display and edit share one value, so an editor opens with the text shown; other roles get an
    // invalid value.
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    return panes_.objectValueForTableColumn(panes_.nodesTableView(), identifier(index.column()), index.row());
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    // Takes committed edits only and returns true once the value has been handed to the panes. The
    // one change notice this model sends is the reset on nodesChanged.
    if (role != Qt::EditRole) return false;
    panes_.setObjectValue(panes_.nodesTableView(), value, identifier(index.column()), index.row());
    return true;
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    // The base class does not mark cells as editable, so without this flag the view would open no
    // editor and setData would not be reached from it.
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Titles are the identifiers with a capital first letter: an identifier "node" would read
    // "Node".
    const QString id = identifier(section);
    return id.isEmpty() ? QVariant() : QVariant(id.left(1).toUpper() + id.mid(1));
  }

 private:
  // For a column outside the list value() gives an empty string, where plain indexing would be out
  // of range; headerData tests for that empty string.
  static QString identifier(int column) { return PreferencesGeneralPanes::nodesTableColumnIdentifiers().value(column); }
  PreferencesGeneralPanes& panes_;
};

}  // namespace

QWidget* makeGeneralPreferencesView(PreferencesGeneralPanes& panes) {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("generalPreferencesView"));
  auto* form = new QFormLayout(view);
  form->addRow(QStringLiteral("Default resize mode:"), popUp(panes.resizeModePopUpButton(), view, "resizeModePopUpButton"));
  form->addRow(QStringLiteral("Default playback mode:"),
               popUp(panes.defaultPlaybackModePopUpButton(), view, "defaultPlaybackModePopUpButton"));
  // An empty label leaves the check box in the field column, in line with the pop-ups.
  form->addRow(QString(), checkBox(panes.updateStartTimesCheckBox(), view, "updateStartTimesCheckBox"));
  form->addRow(QString(), checkBox(panes.useImagesAsLogosCheckBox(), view, "useImagesAsLogosCheckBox"));
  form->addRow(QStringLiteral("Default logo:"), popUp(panes.defaultLogoPopUpButton(), view, "defaultLogoPopUpButton"));
  form->addRow(QString(), checkBox(panes.overlayLogoByDefaultCheckBox(), view, "overlayLogoByDefaultCheckBox"));
  form->addRow(QStringLiteral("Logo folder:"), folderRow(panes.folderPathField(), panes.selectLogoFolderButton(), view,
                                                         "folderPathField", "selectLogoFolderButton"));
  form->addRow(QStringLiteral("As-run logs:"), folderRow(panes.asRunLogTextField(), panes.asRunLogChooseButton(), view,
                                                         "asRunLogTextField", "asRunLogChooseButton"));
  form->addRow(QStringLiteral("Technical logs:"), folderRow(panes.technicalLogTextField(), panes.technicalLogChooseButton(),
                                                            view, "technicalLogTextField", "technicalLogChooseButton"));
  view->setFixedSize(560, 330);
  return view;
}

QWidget* makeImageCapturePreferencesView(PreferencesGeneralPanes& panes) {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("imageCapturePreferencesView"));
  auto* form = new QFormLayout(view);
  form->addRow(QStringLiteral("Captured frames go to:"), button(panes.destinationFolderButton(), view, "destinationFolderButton"));
  view->setFixedSize(460, 90);
  return view;
}

// The outer view has no layout: the box's position comes from its model, and a layout would
// override the move. The warning is placed by fixed coordinates, at the same point, (20, 16), that
// is handed to the panes as the box's origin.
QWidget* makeGraphicsPreferencesView(PreferencesGeneralPanes& panes) {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("graphicsView"));
  auto* warning = new QLabel(view);
  warning->setObjectName(QStringLiteral("noSmartEngineWarningField"));
  warning->setGeometry(20, 16, 420, 30);
  ControlBinding::bindLabel(warning, &panes.noSmartEngineWarningField());
  ControlBinding::bindControl(warning, &panes.noSmartEngineWarningField());

  auto* content = new QGroupBox(QStringLiteral("Graphics"), view);
  content->setObjectName(QStringLiteral("graphicsControlsContentView"));
  auto* layout = new QVBoxLayout(content);
  auto* note = new QLabel(QStringLiteral("The SMART engine draws graphics with its own defaults."), content);
  note->setWordWrap(true);
  layout->addWidget(note);
  content->resize(420, 110);
  // Must come before the first update, which moves the box to the model's origin.
  panes.setGraphicsContentOrigin(QPoint(20, 16));
  // The box's place follows the model; its controls follow its enabled state.
  ControlModel* model = &panes.graphicsControlsContentView();
  auto update = [content, model] {
    content->move(model->origin());
    enableDisableControlsFromView(content, model->isEnabled());
  };
  // With content as context the connection ends when the box is deleted, so the lambda does not
  // touch a dead widget.
  QObject::connect(model, &ControlModel::changed, content, update);
  // Applies the present state once, as the signal reports only later changes; the note is already
  // in the box by then.
  update();
  view->setFixedSize(460, 190);
  return view;
}

QWidget* makeMidiPreferencesView(PreferencesGeneralPanes& panes) {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("midiPreferencesView"));
  auto* form = new QFormLayout(view);
  form->addRow(QString(), checkBox(panes.enableMIDICheckBox(), view, "enableMIDICheckBox"));
  form->addRow(QString(), checkBox(panes.midiAllOpenDocumentsCheckBox(), view, "midiAllOpenDocumentsCheckBox"));
  form->addRow(QStringLiteral("Input device:"), popUp(panes.midiInputDevicePopUpButton(), view, "midiInputDevicePopUpButton"));
  form->addRow(QStringLiteral("Output device:"),
               popUp(panes.midiOutputDevicePopUpButton(), view, "midiOutputDevicePopUpButton"));
  view->setFixedSize(460, 160);
  return view;
}

QWidget* makeNodesPreferencesView(PreferencesGeneralPanes& panes) {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("nodesPreferencesView"));
  auto* layout = new QVBoxLayout(view);
  auto* table = new QTableView(view);
  table->setObjectName(QStringLiteral("nodesTableView"));
  // The table is the model's parent, so deleting the table deletes the model too.
  table->setModel(new NodesTableModel(panes, table));
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(table, 1);
  // Has to follow setModel, which gives the table a new selection model. With no row selected the
  // panes are told -1; single selection makes the first row the only one.
  QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, table, [table, &panes] {
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    panes.tableViewSelectionDidChange(panes.nodesTableView(), rows.isEmpty() ? -1 : rows.first().row());
  });
  auto* bar = new QHBoxLayout;
  bar->addWidget(button(panes.addNodeSegment(), view, "addNodeSegment"));
  bar->addWidget(button(panes.removeNodeSegment(), view, "removeNodeSegment"));
  bar->addStretch(1);
  bar->addWidget(new QLabel(QStringLiteral("Default node:"), view));
  bar->addWidget(popUp(panes.defaultNodePopUpButton(), view, "defaultNodePopUpButton"));
  layout->addLayout(bar);
  view->setFixedSize(520, 300);
  return view;
}
