#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// Key-value observation of a model object. Every change of a key made through its setter emits
// `valueChanged(key)`, then `valueChanged` for every derived key that depends on it, on the
// thread that called the setter.
class ObservableObject : public QObject {
  Q_OBJECT

 public:
  explicit ObservableObject(QObject* parent = nullptr) : QObject(parent) {}

  // Calls `observer` on the setter's thread after each change of `key` (or of a key it depends
  // on). The connection ends with `context` when one is given, else with this object.
  QMetaObject::Connection observeValueForKey(const QString& key, std::function<void()> observer,
                                             const QObject* context = nullptr);

  // The keys whose changes change `key`'s value; empty for a stored key. The same for every
  // object of a class (it is asked once per class and key).
  virtual QSet<QString> keyPathsForValuesAffectingValueForKey(const QString& key) const;
  // The keys whose values are derived from others (those with non-empty dependencies).
  virtual QStringList derivedKeys() const { return {}; }

 signals:
  void valueChanged(const QString& key);

 protected:
  // Tells the observers of `key`, then those of each derived key that depends on it.
  void didChangeValueForKey(const QString& key);

 private:
  // The derived keys whose values a change of `key` changes.
  QStringList keysAffectedByKey(const QString& key) const;
};
