#pragma once

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>

class QObject;
class QSettings;

// Settings in two layers: registered defaults (in memory, set by the code at start-up) under the
// values stored by the user (an INI file). Observers are per key and run on the changing thread.
class UserDefaults {
 public:
  using Observer = std::function<void(const QString& key, const QVariant& newValue)>;
  using ObserverToken = quint64;

  // The process-wide defaults, stored in "<XDG config>/Varnok/<bundle name>.ini".
  static UserDefaults& standardUserDefaults();
  static QString standardFilePath();

  // Defaults kept in the INI file at `filePath`; an empty path keeps the stored layer in memory.
  explicit UserDefaults(const QString& filePath = QString());
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // Adds (or replaces) registered values; observers of keys whose value changes are told.
  void registerDefaults(const QVariantMap& defaults);

  // The stored value, else the registered one, else an invalid QVariant.
  QVariant objectForKey(const QString& key) const;
  bool hasStoredValue(const QString& key) const;
  QString stringForKey(const QString& key) const;
  qint64 integerForKey(const QString& key) const;
  double doubleForKey(const QString& key) const;
  bool boolForKey(const QString& key) const;
  QVariantList arrayForKey(const QString& key) const;
  QVariantMap dictionaryForKey(const QString& key) const;

  void setObject(const QString& key, const QVariant& value);  // an invalid value removes
  void setInteger(const QString& key, qint64 value) { setObject(key, QVariant::fromValue(value)); }
  void setDouble(const QString& key, double value) { setObject(key, value); }
  void setBool(const QString& key, bool value) { setObject(key, value); }
  void removeObjectForKey(const QString& key);

  // Writes the stored layer to disk now (it is also written after each change).
  void synchronize();

  // Runs on the changing thread.
  ObserverToken addObserver(const QString& key, Observer observer);
  // Runs on the main thread (at once for a change made there, else through the main queue) and
  // only while `owner`, an object of the main thread, lives: it ends with its owner, so it may
  // use the owner freely.
  ObserverToken addObserver(const QString& key, QObject* owner, Observer observer);
  // After this returns the observer is never called again (on the main thread: not even by a
  // change already on its way there).
  void removeObserver(ObserverToken token);

 private:
  struct ObserverEntry;
  void notify(const QString& key, const QVariant& newValue);
  QVariant effectiveValueLocked(const QString& key) const;

  mutable QMutex mutex_;
  QVariantMap registered_;
  QVariantMap stored_;
  std::unique_ptr<QSettings> settings_;
  QMutex observersMutex_;
  std::multimap<QString, std::shared_ptr<ObserverEntry>> observers_;
  quint64 nextToken_ = 1;
};
