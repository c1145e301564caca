#pragma once

#include "DidChangeTextView.h"

#include <QString>
#include <QVariant>

// What the contact-support window's controls ask of the wizard: each user action under the
// controller's operation of the same name, and the data source of its two tables.
class ContactSupportWindowTarget : public DidChangeTextView_Protocol {
 public:
  // Buttons.
  virtual void performContinueAction() = 0;  // nextButton, whatever its variant
  virtual void previousButtonPushed() = 0;
  virtual void cancelUpload() = 0;
  virtual void showFilesAttachedExplanationWindow() = 0;
  virtual void closeFilesAttachedExplanationWindow() = 0;
  virtual void addDocument() = 0;
  virtual void removeDocument() = 0;
  virtual void viewTicketOnline() = 0;
  virtual void submitNewTicket() = 0;  // the layout's send button

  // Fields, pop-ups, check boxes, the choice matrix, the date picker.
  virtual void yourNameFieldAction() = 0;
  virtual void yourCompanyFieldAction() = 0;
  virtual void endUserCompanyFieldAction() = 0;
  virtual void emailFieldAction() = 0;
  virtual void titleFieldAction() = 0;
  virtual void requesterTypeAction() = 0;
  virtual void occuredAction() = 0;
  virtual void occuredReplyAction() = 0;
  virtual void occuredDatePickerAction() = 0;
  virtual void alreadySearchedInDBBoxAction() = 0;
  virtual void agreeAction() = 0;
  virtual void contactTypeChose() = 0;

  // Text editing.
  virtual void controlTextDidChange(const QString& outlet) = 0;
  virtual bool controlTextShouldEndEditing(const QString& outlet) = 0;

  // Tables (documentTableView, ticketListingTableView).
  virtual int numberOfRowsInTableView(const QString& table) const = 0;
  virtual QVariant objectValue(const QString& table, const QString& column, int row) const = 0;
  virtual void setObjectValue(const QString& table, const QString& column, int row, const QVariant& value) = 0;
  virtual void tableViewSelectionDidChange(const QString& table) = 0;
};
