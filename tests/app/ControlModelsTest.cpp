/*
 * Exercises the pop-up, check box, text field and button models, first the pop-up alone and then
 * all four tied to Qt widgets through ControlBinding. The rule throughout is that a change made by
 * code updates the state without running the action, while a change by the operator updates the
 * model first and then runs it. The pop-up tests also pin down where the selection goes when items
 * are added, replaced or removed. The last test switches a whole tree of widgets on and off.
 */
#include "ControlBinding.h"
#include "ControlModels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Serves as a represented object. It has no comparison of its own, so tests tell instances apart
// by pointer.
struct Device {
  QString name;
};

// Returns the same model it was given, so that a selection can be chained onto the filling.
PopUpButtonModel& withTitles(PopUpButtonModel& popUp, const QStringList& titles) {
  for (const QString& title : titles) popUp.addItemWithTitle(title);
  return popUp;
}

}  // namespace

TEST(PopUpButtonModelTest, AddingATitleThatIsThereReplacesTheItemAtTheEnd) {
  struct Case {
    QStringList titles;
    int selectBefore;
    QString added;
    QStringList after;
    QString selectedAfter;
  };
  // In the first row C is selected at index 2. Adding A again removes index 0 and appends a new A,
  // so C moves to index 1 and must stay selected. In the second row the selected A itself is
  // removed, and the new A at the end does not inherit the selection.
  const Case cases[] = {
      {{"A", "B", "C"}, 2, "A", {"B", "C", "A"}, "C"},   // the selection follows its item
      {{"A", "B", "C"}, 0, "A", {"B", "C", "A"}, ""},    // the replaced item was the selected one
      {{"A", "B"}, 1, "D", {"A", "B", "D"}, "B"},
  };
  for (const Case& c : cases) {
    PopUpButtonModel popUp;
    withTitles(popUp, c.titles).selectItemAtIndex(c.selectBefore);
    popUp.addItemWithTitle(c.added);
    EXPECT_EQ(popUp.itemTitles(), c.after);
    EXPECT_EQ(popUp.titleOfSelectedItem(), c.selectedAfter);
  }
}

TEST(PopUpButtonModelTest, RemovingKeepsTheSelectionOnItsItemOrFallsBackToTheFirst) {
  PopUpButtonModel popUp;
  withTitles(popUp, {"A", "B", "C"}).selectItemAtIndex(2);
  popUp.removeItemAtIndex(0);
  EXPECT_EQ(popUp.titleOfSelectedItem(), "C");
  // C has moved from index 2 to 1, so this removes the selected item and the selection falls back
  // to B at index 0.
  popUp.removeItemAtIndex(1);
  EXPECT_EQ(popUp.titleOfSelectedItem(), "B");
  // Removing the last item leaves nothing to fall back to, hence -1.
  popUp.removeItemAtIndex(0);
  EXPECT_EQ(popUp.indexOfSelectedItem(), -1);
}

TEST(PopUpButtonModelTest, RepresentedObjectsAreFoundByIdentityAndTypedBack) {
  PopUpButtonModel popUp;
  auto first = std::make_shared<Device>(Device{"first"});
  // Same contents as the first but a separate object: a lookup that compared values would answer 0
  // instead of 1.
  auto second = std::make_shared<Device>(Device{"first"});
  withTitles(popUp, {"one", "two", "missing"});
  popUp.setItemRepresentedObject(0, first);
  popUp.setItemRepresentedObject(1, second);
  EXPECT_EQ(popUp.indexOfItemWithRepresentedIdentity(second.get()), 1);
  // The item at index 2 has no object, yet a null lookup must not match it.
  EXPECT_EQ(popUp.indexOfItemWithRepresentedIdentity(nullptr), -1);
  EXPECT_EQ(popUp.itemAtIndex(0)->represented<Device>(), first);
  EXPECT_EQ(popUp.itemAtIndex(2)->represented<Device>(), nullptr);
  EXPECT_FALSE(popUp.itemAtIndex(2)->hasRepresentedObject());
  // Another type answers none rather than a wrong object.
  EXPECT_EQ(popUp.itemAtIndex(0)->represented<QString>(), nullptr);
}

TEST(PopUpButtonModelTest, OnlyTheOperatorsChoiceRunsTheActionAndNeverOnADisabledItem) {
  PopUpButtonModel popUp;
  int actions = 0;
  popUp.setAction([&] { ++actions; });
  withTitles(popUp, {"A", "B"});
  popUp.selectItemAtIndex(1);
  popUp.selectItemWithTitle("A");
  EXPECT_EQ(actions, 0);
  popUp.setItemEnabled(1, false);
  // Choosing a disabled item is ignored altogether: the action does not run and the selection
  // stays on A.
  popUp.userSelectItemAtIndex(1);
  EXPECT_EQ(actions, 0);
  EXPECT_EQ(popUp.titleOfSelectedItem(), "A");
  // A is already selected, and choosing it again still runs the action.
  popUp.userSelectItemAtIndex(0);
  EXPECT_EQ(actions, 1);
}

TEST(PopUpButtonModelTest, SelectingAnAbsentTitleOrTagSelectsNothing) {
  PopUpButtonModel popUp;
  withTitles(popUp, {"A", "B"}).selectItemAtIndex(0);
  popUp.setItemTag(1, 7);
  EXPECT_TRUE(popUp.selectItemWithTag(7));
  EXPECT_EQ(popUp.titleOfSelectedItem(), "B");
  // A failed lookup clears the selection instead of leaving it on B, and with nothing selected the
  // tag reads -1.
  EXPECT_FALSE(popUp.selectItemWithTitle("Z"));
  EXPECT_EQ(popUp.indexOfSelectedItem(), -1);
  EXPECT_EQ(popUp.selectedTag(), -1);
}

TEST(ControlBindingTest, WidgetsMirrorTheirModelsAndHandBackTheOperatorsChanges) {
  PopUpButtonModel popUp;
  withTitles(popUp, {"A", "B", "C"}).selectItemAtIndex(1);
  popUp.setItemEnabled(2, false);
  QString chosen;
  popUp.setAction([&] { chosen = popUp.titleOfSelectedItem(); });
  QComboBox combo;
  // Binding copies the state the model already has, including the disabled third item, so the
  // model may be filled beforehand.
  ControlBinding::bindPopUpButton(&combo, &popUp);
  EXPECT_EQ(combo.count(), 3);
  EXPECT_EQ(combo.currentText(), "B");
  // A combo box has no call for the enabled state of a single item, so it is read from the
  // standard item model behind it.
  auto* items = qobject_cast<QStandardItemModel*>(combo.model());
  ASSERT_NE(items, nullptr);
  EXPECT_FALSE(items->item(2)->isEnabled());
  // Qt emits this signal for a choice by the user, not for a change by code, so emitting it plays
  // the operator. The action reads the title from the model, which must therefore be updated
  // before the action runs.
  emit combo.activated(0);
  EXPECT_EQ(chosen, "A");
  popUp.removeAllItems();
  EXPECT_EQ(combo.count(), 0);

  CheckBoxModel box;
  bool lastOn = false;
  box.setAction([&] { lastOn = box.isOn(); });
  QCheckBox check;
  ControlBinding::bindCheckBox(&check, &box);
  check.click();
  EXPECT_TRUE(box.isOn());
  EXPECT_TRUE(lastOn);
  box.setEnabled(false);
  EXPECT_FALSE(check.isEnabled());

  TextFieldModel field;
  int ended = 0;
  field.setAction([&] { ++ended; });
  QLineEdit edit;
  ControlBinding::bindTextField(&edit, &field);
  // Text set by code reaches the widget but does not count as the end of an edit, so the action
  // stays at zero.
  field.setText("/tmp/a");
  EXPECT_EQ(edit.text(), "/tmp/a");
  EXPECT_EQ(ended, 0);
  edit.setText("/tmp/b");
  // Return ends the edit: the model must hold the new text and the action must have run exactly
  // once.
  emit edit.returnPressed();
  EXPECT_EQ(field.text(), "/tmp/b");
  EXPECT_EQ(ended, 1);

  ButtonModel button;
  int pressed = 0;
  button.setAction([&] { ++pressed; });
  QPushButton push;
  ControlBinding::bindButton(&push, &button);
  push.click();
  button.setHidden(true);
  EXPECT_TRUE(push.isHidden());
  button.setEnabled(false);
  // The count stays at the one from the click above, since a disabled button ignores the press.
  button.userPress();
  EXPECT_EQ(pressed, 1);
}

TEST(ControlBindingTest, DisablingAViewsControlsLeavesImagesAndPlainViewsAlone) {
  QWidget view;
  auto* button = new QPushButton(&view);
  auto* box = new QWidget(&view);
  // Sits one level down in a plain widget, to show that the walk goes through containers.
  auto* nested = new QLineEdit(box);
  auto* image = new QLabel(&view);
  QPixmap pixmap(4, 4);
  pixmap.fill(Qt::red);
  image->setPixmap(pixmap);
  enableDisableControlsFromView(&view, false);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_FALSE(nested->isEnabled());
  // The container itself stays enabled. The nested field was therefore switched off directly and
  // did not just inherit the state from its parent, as Qt children do.
  EXPECT_TRUE(box->isEnabled());
  EXPECT_TRUE(image->isEnabled());
  enableDisableControlsFromView(&view, true);
  EXPECT_TRUE(nested->isEnabled());
}
