#pragma once

#include <QString>
#include <QVariant>

// One row of the Metadata pane: the shown key and its value.
class MetadataObject {
 public:
  MetadataObject() = default;
  MetadataObject(const QString& key, const QVariant& value) : key_(key), value_(value) {}

  QString key() const { return key_; }
  void setKey(const QString& key) { key_ = key; }
  QVariant value() const { return value_; }
  void setValue(const QVariant& value) { value_ = value; }

 private:
  QString key_;
  QVariant value_;
};
