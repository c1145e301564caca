/*
 * Gives window tests a target that logs the actions it receives and supplies table data, with no
 * wizard logic behind it. Actions flow from the window into `calls`, where a test compares names,
 * arguments and order; data flows the other way, from `documents` and `tickets` through the const
 * table methods. Those reads are not logged, since a view may ask for cells whenever it paints.
 * Nothing tells the window when the lists change, so a test must reload the table after editing
 * them.
 */
#pragma once

#include "ContactSupportWindowTarget.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <string>

// Stands in for the wizard behind the contact-support window: records each call by name
// ("contactTypeChose", "controlTextDidChange emailField", ...) and answers the tables from
// `documents` and `tickets`.
class ContactSupportSpyTarget : public ContactSupportWindowTarget {
 public:
  // Public so that a test can clear it after its setup and see only what its own gesture caused.
  QStringList calls;
  // The calls so far, one a line.
  std::string log() const { return calls.join(u'\n').toStdString(); }
  // One path for each row of the document table, in row order.
  QStringList documents;
  QVariantList tickets;  // entries with "subject", "ticketID", "zendeskApplicationTag", "selected"

  void performContinueAction() override { calls << "performContinueAction"; }
  void previousButtonPushed() override { calls << "previousButtonPushed"; }
  void cancelUpload() override { calls << "cancelUpload"; }
  void showFilesAttachedExplanationWindow() override { calls << "showFilesAttachedExplanationWindow"; }
  void closeFilesAttachedExplanationWindow() override { calls << "closeFilesAttachedExplanationWindow"; }
  void addDocument() override { calls << "addDocument"; }
  void removeDocument() override { calls << "removeDocument"; }
  void viewTicketOnline() override { calls << "viewTicketOnline"; }
  void submitNewTicket() override { calls << "submitNewTicket"; }
  void yourNameFieldAction() override { calls << "yourNameFieldAction"; }
  void yourCompanyFieldAction() override { calls << "yourCompanyFieldAction"; }
  void endUserCompanyFieldAction() override { calls << "endUserCompanyFieldAction"; }
  void emailFieldAction() override { calls << "emailFieldAction"; }
  void titleFieldAction() override { calls << "titleFieldAction"; }
  void requesterTypeAction() override { calls << "requesterTypeAction"; }
  void occuredAction() override { calls << "occuredAction"; }
  void occuredReplyAction() override { calls << "occuredReplyAction"; }
  void occuredDatePickerAction() override { calls << "occuredDatePickerAction"; }
  void alreadySearchedInDBBoxAction() override { calls << "alreadySearchedInDBBoxAction"; }
  void agreeAction() override { calls << "agreeAction"; }
  void contactTypeChose() override { calls << "contactTypeChose"; }
  void controlTextDidChange(const QString& outlet) override { calls << "controlTextDidChange " + outlet; }
  // Answering true lets the edit finish. An answer of false would be a refusal, and these tests
  // have no case for it.
  bool controlTextShouldEndEditing(const QString& outlet) override {
    calls << "controlTextShouldEndEditing " + outlet;
    return true;
  }
  void textViewDidChangeText() override { calls << "textViewDidChangeText"; }
  int numberOfRowsInTableView(const QString& table) const override {
    if (table == "documentTableView") return int(documents.size());
    if (table == "ticketListingTableView") return int(tickets.size());
    // An unknown table name counts as empty rather than as an error.
    return 0;
  }
  QVariant objectValue(const QString& table, const QString& column, int row) const override {
    // QList::value() yields an empty value for a row out of range, so a stale row number does no
    // harm. The column is ignored because a document row has only its path.
    if (table == "documentTableView") return documents.value(row);
    if (table == "ticketListingTableView") {
      const QVariantMap entry = tickets.value(row).toMap();
      // The "tickets" column receives the whole entry, leaving the view to pick out what it draws;
      // any other column receives the check box state.
      return column == "tickets" ? QVariant(entry) : entry.value("selected");
    }
    return {};
  }
  void setObjectValue(const QString& table, const QString& column, int row, const QVariant& value) override {
    // The change is logged but not stored, so `tickets` keeps its old state. Ticking the first row
    // gives "setObjectValue ticketListingTableView selected 0 1", the flag being written as 0 or
    // 1.
    calls << QStringLiteral("setObjectValue %1 %2 %3 %4").arg(table, column).arg(row).arg(value.toBool());
  }
  void tableViewSelectionDidChange(const QString& table) override { calls << "tableViewSelectionDidChange " + table; }

  // Builds an entry with the keys listed at `tickets`; the application tag is the same for each
  // one.
  static QVariantMap ticket(const QString& id, const QString& subject, bool selected) {
    return {{"ticketID", id}, {"subject", subject}, {"zendeskApplicationTag", "caldrane_video"}, {"selected", selected}};
  }
};
