#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

class ContactSupportWindowTarget;

// One of the contact-support window's tables, its rows and values asked of the wizard's data
// source by the table's outlet name and the columns' identifiers. A column named "selected" is a
// check box.
class ContactSupportTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  ContactSupportTableModel(QString outlet, QStringList columns, QObject* parent = nullptr);

  // Not owned; nullptr answers no rows.
  void setTarget(ContactSupportWindowTarget* target) { target_ = target; }
  const QString& outlet() const { return outlet_; }
  const QStringList& columns() const { return columns_; }
  // Asks the data source again.
  void reload();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  bool isCheckColumn(int column) const;

  QString outlet_;
  QStringList columns_;
  ContactSupportWindowTarget* target_ = nullptr;
};
