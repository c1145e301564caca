// The wizard's window bound to the wizard's controller.
#include "ContactSupportWindow.h"
#include "ContactSupportWindowController.h"
#include "ContactSupportWindowTarget.h"

namespace {

// Hands each of the window's actions to the controller's operation of the same name.
class ControllerTarget : public ContactSupportWindowTarget {
 public:
  // The pointer is kept as given and every forward goes through it without a null check, so the
  // controller has to be a real one and has to stay alive for as long as the window can still send
  // an action.
  explicit ControllerTarget(ContactSupportWindowController* controller) : c_(controller) {}

  void performContinueAction() override { c_->performContinueAction(); }
  void previousButtonPushed() override { c_->previousButtonPushed(); }
  void cancelUpload() override { c_->cancelUpload(); }
  void showFilesAttachedExplanationWindow() override { c_->showFilesAttachedExplanationWindow(); }
  void closeFilesAttachedExplanationWindow() override { c_->closeFilesAttachedExplanationWindow(); }
  void addDocument() override { c_->addDocument(); }
  void removeDocument() override { c_->removeDocument(); }
  void viewTicketOnline() override { c_->viewTicketOnline(); }
  void submitNewTicket() override { c_->submitNewTicket(); }
  void yourNameFieldAction() override { c_->yourNameFieldAction(); }
  void yourCompanyFieldAction() override { c_->yourCompanyFieldAction(); }
  void endUserCompanyFieldAction() override { c_->endUserCompanyFieldAction(); }
  void emailFieldAction() override { c_->emailFieldAction(); }
  void titleFieldAction() override { c_->titleFieldAction(); }
  void requesterTypeAction() override { c_->requesterTypeAction(); }
  void occuredAction() override { c_->occuredAction(); }
  void occuredReplyAction() override { c_->occuredReplyAction(); }
  void occuredDatePickerAction() override { c_->occuredDatePickerAction(); }
  void alreadySearchedInDBBoxAction() override { c_->alreadySearchedInDBBoxAction(); }
  void agreeAction() override { c_->agreeAction(); }
  void contactTypeChose() override { c_->contactTypeChose(); }
  // The outlet name goes along unchanged, which lets one controller method serve all the text
  // fields and tell them apart.
  void controlTextDidChange(const QString& outlet) override { c_->controlTextDidChange(outlet); }
  // The controller's answer is passed back to the window, which may use or drop it; this class
  // takes no decision of its own.
  bool controlTextShouldEndEditing(const QString& outlet) override { return c_->controlTextShouldEndEditing(outlet); }
  void textViewDidChangeText() override { c_->textViewDidChangeText(); }
  int numberOfRowsInTableView(const QString& table) const override { return c_->numberOfRowsInTableView(table); }
  QVariant objectValue(const QString& table, const QString& column, int row) const override {
    return c_->objectValue(table, column, row);
  }
  void setObjectValue(const QString& table, const QString& column, int row, const QVariant& value) override {
    c_->setObjectValue(table, column, row, value);
  }
  void tableViewSelectionDidChange(const QString& table) override { c_->tableViewSelectionDidChange(table); }

 private:
  // Not owned: destroying the target leaves the controller alone.
  ContactSupportWindowController* c_;
};

}  // namespace

// The window is made without a parent, so no Qt object deletes it for the caller.
ContactSupportView* makeContactSupportWindow(ContactSupportWindowController* controller) {
  // The order matters. The window needs the target's address in its constructor, and moving the
  // `unique_ptr` afterwards hands over ownership without changing that address, so the window's
  // raw pointer stays valid. `setView` comes last, so the controller receives a window that
  // already has its target.
  auto target = std::make_unique<ControllerTarget>(controller);
  auto* window = new ContactSupportWindow(target.get());
  window->ownedTarget_ = std::move(target);
  controller->setView(window);
  return window;
}
