#pragma once

class ButtonModel;
class CheckBoxModel;
class ControlModel;
class ImageViewModel;
class ProgressIndicatorModel;
class PopUpButtonModel;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QWidget;
class TextFieldModel;

// The thin side of the preference controls: each widget shows its model's state, follows its
// changes, and hands the operator's changes to the model's `user...` operations. A model must
// outlive the widgets bound to it.
namespace ControlBinding {
// Enabled, hidden and the origin when the model set one (a control whose place code decides).
void bindControl(QWidget* widget, ControlModel* model, bool followOrigin = false);
void bindPopUpButton(QComboBox* popUp, PopUpButtonModel* model);
void bindCheckBox(QCheckBox* checkBox, CheckBoxModel* model);
// The action runs when editing ends (Return or focus leaving) with a changed or returned text.
void bindTextField(QLineEdit* field, TextFieldModel* model);
void bindLabel(QLabel* label, TextFieldModel* model);
void bindButton(QAbstractButton* button, ButtonModel* model);
// The label shows the named image of the resources (":/images/NAME.png"); none when empty.
void bindImageView(QLabel* label, ImageViewModel* model);
// A busy bar that moves while the model animates.
void bindProgressIndicator(QProgressBar* bar, ProgressIndicatorModel* model);
}  // namespace ControlBinding

// Enables or disables every control inside `view`: each direct child that is a control other than
// an image is set; a tab widget is entered through each of its pages; any other view is entered.
// Image views and plain views are never disabled themselves.
void enableDisableControlsFromView(QWidget* view, bool enabled);
