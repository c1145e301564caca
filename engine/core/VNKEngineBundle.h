#pragma once

#include <QHash>
#include <QString>

// The texts of the engine's operator messages, by key: the program's main string table.
class VNKEngineBundle {
 public:
  VNKEngineBundle() = default;
  explicit VNKEngineBundle(QHash<QString, QString> strings) : strings_(std::move(strings)) {}

  // The text of `key`; when there is none, `value` unless it is empty, else the key itself.
  QString localizedStringForKey(const QString& key, const QString& value) const {
    const auto found = strings_.constFind(key);
    if (found != strings_.constEnd()) return *found;
    return value.isEmpty() ? key : value;
  }

  // The table the program installs at start-up; engines made without a bundle of their own read it.
  static void installMainBundle(VNKEngineBundle bundle);
  static VNKEngineBundle mainBundle();

 private:
  QHash<QString, QString> strings_;
};
