/*
 * Each bind function copies the model's whole state to the widget through an update lambda, run
 * once at binding and again at each changed signal. Widgets that take input also pass the
 * operator's signals to the model's user operations, whose changes come back through the same
 * lambda. The tree walk at the end sets widgets directly and leaves the models alone, so the next
 * change of a bound model puts that model's own enabled state back.
 */
#include "ControlBinding.h"

#include "ControlModels.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTabWidget>

namespace ControlBinding {

void bindControl(QWidget* widget, ControlModel* model, bool followOrigin) {
  const auto update = [widget, model, followOrigin] {
    widget->setEnabled(model->isEnabled());
    widget->setHidden(model->isHidden());
    // The first update moves the widget too, to (0, 0) while the model's origin is unset, so set
    // the origin before binding.
    if (followOrigin) widget->move(model->origin());
  };
  update();
  QObject::connect(model, &ControlModel::changed, widget, update);
}

void bindPopUpButton(QComboBox* popUp, PopUpButtonModel* model) {
  const auto update = [popUp, model] {
    // Refilling changes the current index several times; blocked, the box reports none of these
    // passing states.
    const QSignalBlocker blocker(popUp);
    popUp->setEnabled(model->isEnabled());
    popUp->setHidden(model->isHidden());
    popUp->clear();
    // The box's default model is a QStandardItemModel. With another kind the rows stay choosable,
    // and userSelectItemAtIndex refuses the disabled ones.
    auto* items = qobject_cast<QStandardItemModel*>(popUp->model());
    for (int index = 0; index < model->numberOfItems(); ++index) {
      const PopUpItem& item = *model->itemAtIndex(index);
      popUp->addItem(item.title, item.tag);
      if (items && !item.enabled) {
        if (QStandardItem* row = items->item(index)) row->setFlags(row->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
      }
    }
    // Set last, because the first row added to an empty box becomes current by itself; -1 shows no
    // selection.
    popUp->setCurrentIndex(model->indexOfSelectedItem());
  };
  update();
  QObject::connect(model, &ControlModel::changed, popUp, update);
  // activated, unlike currentIndexChanged, comes from the operator alone, and also when the
  // current item is chosen again.
  QObject::connect(popUp, &QComboBox::activated, model, [model](int index) { model->userSelectItemAtIndex(index); });
}

void bindCheckBox(QCheckBox* checkBox, CheckBoxModel* model) {
  const auto update = [checkBox, model] {
    const QSignalBlocker blocker(checkBox);
    checkBox->setEnabled(model->isEnabled());
    checkBox->setHidden(model->isHidden());
    checkBox->setChecked(model->isOn());
    if (!model->title().isEmpty()) checkBox->setText(model->title());
  };
  update();
  QObject::connect(model, &ControlModel::changed, checkBox, update);
  // clicked does not follow from setChecked, so an update from the model cannot run the action.
  QObject::connect(checkBox, &QAbstractButton::clicked, model, [model](bool on) { model->userSetOn(on); });
}

void bindTextField(QLineEdit* field, TextFieldModel* model) {
  const auto update = [field, model] {
    const QSignalBlocker blocker(field);
    field->setEnabled(model->isEnabled());
    field->setHidden(model->isHidden());
    // Setting equal text would still move the cursor to the end and drop the undo history.
    if (field->text() != model->text()) field->setText(model->text());
  };
  update();
  QObject::connect(model, &ControlModel::changed, field, update);
  QObject::connect(field, &QLineEdit::returnPressed, model, [field, model] { model->userEndEditing(field->text()); });
  // Return emits returnPressed first and then this signal. By then the model usually holds the
  // text, so the action does not run twice; leaving the field unchanged runs nothing.
  QObject::connect(field, &QLineEdit::editingFinished, model, [field, model] {
    if (field->text() != model->text()) model->userEndEditing(field->text());
  });
}

void bindLabel(QLabel* label, TextFieldModel* model) {
  const auto update = [label, model] {
    label->setEnabled(model->isEnabled());
    label->setHidden(model->isHidden());
    label->setText(model->text());
  };
  update();
  QObject::connect(model, &ControlModel::changed, label, update);
}

void bindButton(QAbstractButton* button, ButtonModel* model) {
  const auto update = [button, model] {
    button->setEnabled(model->isEnabled());
    button->setHidden(model->isHidden());
    if (!model->title().isEmpty()) button->setText(model->title());
  };
  update();
  QObject::connect(model, &ControlModel::changed, button, update);
  QObject::connect(button, &QAbstractButton::clicked, model, [model] { model->userPress(); });
}

void bindImageView(QLabel* label, ImageViewModel* model) {
  const auto update = [label, model] {
    label->setEnabled(model->isEnabled());
    label->setHidden(model->isHidden());
    const QString name = model->imageName();
    // The name "Green" loads ":/images/Green.png"; an empty name clears the label.
    label->setPixmap(name.isEmpty() ? QPixmap() : QPixmap(QStringLiteral(":/images/%1.png").arg(name)));
  };
  update();
  QObject::connect(model, &ControlModel::changed, label, update);
}

void bindProgressIndicator(QProgressBar* bar, ProgressIndicatorModel* model) {
  const auto update = [bar, model] {
    bar->setEnabled(model->isEnabled());
    bar->setHidden(model->isHidden());
    // A range of nothing makes the bar busy; a full one stands still.
    bar->setRange(0, model->isAnimating() ? 0 : 1);
    bar->setValue(0);
  };
  update();
  QObject::connect(model, &ControlModel::changed, bar, update);
}

}  // namespace ControlBinding

namespace {
// Item views count as controls, so they are set whole and their inner widgets are not entered.
bool isControl(const QWidget* widget) {
  return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
         qobject_cast<const QLineEdit*>(widget) || widget->inherits("QAbstractSlider") ||
         widget->inherits("QAbstractSpinBox") || widget->inherits("QAbstractItemView");
}
// A label counts as an image while it holds a pixmap; one bound to an empty image name does not.
bool isImageView(const QWidget* widget) {
  const auto* label = qobject_cast<const QLabel*>(widget);
  return label && !label->pixmap().isNull();
}
}  // namespace

void enableDisableControlsFromView(QWidget* view, bool enabled) {
  if (!view) return;
  for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (auto* tabs = qobject_cast<QTabWidget*>(child)) {
      // The pages are entered directly, so the tab bar keeps its state and the operator can still
      // change tabs.
      for (int page = 0; page < tabs->count(); ++page) enableDisableControlsFromView(tabs->widget(page), enabled);
    } else if (isControl(child) && !isImageView(child)) {
      child->setEnabled(enabled);
    } else if (!isImageView(child)) {
      enableDisableControlsFromView(child, enabled);
    }
  }
}
