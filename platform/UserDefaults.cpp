/*
 * Keeps settings in memory in two layers, stored values over registered defaults, and writes the
 * stored ones through to an INI file when there is a path. The typed getters read through
 * objectForKey and convert what they get. Changes are made under mutex_, and observers are told
 * after it is released, so they may read or write settings themselves. The observer list has its
 * own mutex, which is not held during the calls either.
 */
#include "UserDefaults.h"

#include "CaldraneBundleInfo.h"
#include "DispatchQueue.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

struct UserDefaults::ObserverEntry {
  ObserverToken token;
  Observer observer;
  std::atomic<bool> alive{true};
  bool onMainThread = false;
  QMetaObject::Connection ownerConnection;  // removes the entry when its owner goes
};

namespace {

bool isMainThread() {
  // Without an application object there is no main thread to compare with, so the current one
  // counts as it and observers are called directly.
  const QCoreApplication* application = QCoreApplication::instance();
  return !application || QThread::currentThread() == application->thread();
}

}  // namespace

QString UserDefaults::standardFilePath() {
  QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return config + "/Varnok/" + QString::fromUtf8(CaldraneBundleInfo::kBundleName) + ".ini";
}

UserDefaults& UserDefaults::standardUserDefaults() {
  static UserDefaults* defaults = new UserDefaults(standardFilePath());  // lives for the process
  return *defaults;
}

UserDefaults::UserDefaults(const QString& filePath) {
  // An empty path leaves settings_ null: values then live in memory only, which is why the writers
  // test it.
  if (filePath.isEmpty()) return;
  QDir().mkpath(QFileInfo(filePath).absolutePath());
  settings_ = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
  for (const QString& key : settings_->allKeys()) stored_.insert(key, settings_->value(key));
}

UserDefaults::~UserDefaults() {
  // Owners that outlive these defaults must not reach them.
  for (const auto& [key, entry] : observers_) {
    if (entry->ownerConnection) QObject::disconnect(entry->ownerConnection);
  }
}

// Observers hear of a new default only where it shows. Changing a default from 1 to 2 reports 2,
// but a key with a stored 5 stays silent, as does a default registered again with the same value.
void UserDefaults::registerDefaults(const QVariantMap& defaults) {
  QVariantMap changed;
  {
    QMutexLocker lock(&mutex_);
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
      // Read before the insert, which would otherwise make old and new equal.
      QVariant before = effectiveValueLocked(it.key());
      registered_.insert(it.key(), it.value());
      if (!stored_.contains(it.key()) && before != it.value()) changed.insert(it.key(), it.value());
    }
  }
  for (auto it = changed.begin(); it != changed.end(); ++it) notify(it.key(), it.value());
}

// The caller must hold mutex_. A key in neither layer gives an invalid QVariant.
QVariant UserDefaults::effectiveValueLocked(const QString& key) const {
  auto stored = stored_.find(key);
  if (stored != stored_.end()) return stored.value();
  return registered_.value(key);
}

QVariant UserDefaults::objectForKey(const QString& key) const {
  QMutexLocker lock(&mutex_);
  return effectiveValueLocked(key);
}

bool UserDefaults::hasStoredValue(const QString& key) const {
  QMutexLocker lock(&mutex_);
  return stored_.contains(key);
}

QString UserDefaults::stringForKey(const QString& key) const {
  QVariant value = objectForKey(key);
  return value.canConvert<QString>() ? value.toString() : QString();
}

qint64 UserDefaults::integerForKey(const QString& key) const {
  QVariant value = objectForKey(key);
  if (value.typeId() == QMetaType::QString) {
    // The INI file keeps numbers as text; "2.0" and "true" read as the number they stand for.
    const QString text = value.toString().trimmed();
    if (text == "true") return 1;
    bool ok = false;
    // Whole numbers are parsed as such first, because going through a double would round large
    // ones such as 9007199254740993. "2.9" fails here and is cut to 2 below; text that is no
    // number gives 0.
    qint64 n = text.toLongLong(&ok);
    if (ok) return n;
    double d = text.toDouble(&ok);
    return ok ? static_cast<qint64>(d) : 0;
  }
  return value.toLongLong();
}

double UserDefaults::doubleForKey(const QString& key) const {
  QVariant value = objectForKey(key);
  // QVariant's own conversion would turn the text "true" into 0.
  if (value.typeId() == QMetaType::QString && value.toString().trimmed() == "true") return 1.0;
  return value.toDouble();
}

bool UserDefaults::boolForKey(const QString& key) const {
  QVariant value = objectForKey(key);
  if (value.typeId() == QMetaType::QString) {
    // QVariant::toBool takes nearly any text but "false" and "0" as true. Here "no" and "0.0" are
    // false, while "YES" and "2" are true.
    const QString text = value.toString().trimmed().toLower();
    if (text == "true" || text == "yes") return true;
    bool ok = false;
    double d = text.toDouble(&ok);
    return ok && d != 0.0;
  }
  return value.toBool();
}

QVariantList UserDefaults::arrayForKey(const QString& key) const {
  QVariant value = objectForKey(key);
  // Other types give an empty list and are not wrapped in one.
  return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList ? value.toList()
                                                                                               : QVariantList();
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const {
  QVariant value = objectForKey(key);
  return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

void UserDefaults::setObject(const QString& key, const QVariant& value) {
  // Setting an invalid value means removal, so the registered default shows again.
  if (!value.isValid()) {
    removeObjectForKey(key);
    return;
  }
  {
    QMutexLocker lock(&mutex_);
    stored_.insert(key, value);
    if (settings_) {
      settings_->setValue(key, value);
      settings_->sync();
    }
  }
  // There is no comparison with the old value: storing the same value again notifies too.
  notify(key, value);
}

void UserDefaults::removeObjectForKey(const QString& key) {
  QVariant now;
  {
    QMutexLocker lock(&mutex_);
    // Nothing stored means nothing changes, so observers are not called.
    if (!stored_.contains(key)) return;
    stored_.remove(key);
    if (settings_) {
      settings_->remove(key);
      settings_->sync();
    }
    // Observers receive what the key now reads as: the default, or an invalid QVariant when none
    // is registered.
    now = registered_.value(key);
  }
  notify(key, now);
}

void UserDefaults::synchronize() {
  QMutexLocker lock(&mutex_);
  if (settings_) settings_->sync();
}

// Observers added this way run on whichever thread makes the change.
UserDefaults::ObserverToken UserDefaults::addObserver(const QString& key, Observer observer) {
  QMutexLocker lock(&observersMutex_);
  auto entry = std::make_shared<ObserverEntry>();
  entry->token = nextToken_++;
  entry->observer = std::move(observer);
  observers_.emplace(key, entry);
  return entry->token;
}

UserDefaults::ObserverToken UserDefaults::addObserver(const QString& key, QObject* owner, Observer observer) {
  auto entry = std::make_shared<ObserverEntry>();
  entry->observer = std::move(observer);
  entry->onMainThread = true;
  {
    QMutexLocker lock(&observersMutex_);
    // The token is needed before the connection below, whose lambda captures it.
    entry->token = nextToken_++;
  }
  // The owner may be null; the entry then stays until it is removed by token.
  if (owner) {
    entry->ownerConnection = QObject::connect(owner, &QObject::destroyed,
                                              [this, token = entry->token] { removeObserver(token); });
  }
  QMutexLocker lock(&observersMutex_);
  observers_.emplace(key, entry);
  return entry->token;
}

void UserDefaults::removeObserver(ObserverToken token) {
  std::shared_ptr<ObserverEntry> removed;
  {
    QMutexLocker lock(&observersMutex_);
    for (auto it = observers_.begin(); it != observers_.end(); ++it) {
      if (it->second->token == token) {
        removed = it->second;
        // Erasing alone is not enough: a notify under way or a queued call may still hold this
        // entry, and checks the flag before calling it.
        removed->alive.store(false);
        observers_.erase(it);
        break;
      }
    }
  }
  if (removed && removed->ownerConnection) QObject::disconnect(removed->ownerConnection);
}

// Works on a copy of the matching entries, so observers can add or remove others during the round.
// One added meanwhile first hears the next change.
void UserDefaults::notify(const QString& key, const QVariant& newValue) {
  std::vector<std::shared_ptr<ObserverEntry>> targets;
  {
    QMutexLocker lock(&observersMutex_);
    auto [first, last] = observers_.equal_range(key);
    for (auto it = first; it != last; ++it) targets.push_back(it->second);
  }
  const bool mainThread = isMainThread();
  for (const auto& entry : targets) {
    // An earlier observer in this round may have removed this one.
    if (!entry->alive.load()) continue;
    // The queued call holds the entry, key and value themselves, so it delivers the value of this
    // change even if the key has changed again since.
    if (entry->onMainThread && !mainThread) {
      // Checked again there: the owner may go before the change arrives.
      DispatchQueue::main().async([entry, key, newValue] {
        if (entry->alive.load()) entry->observer(key, newValue);
      });
    } else {
      entry->observer(key, newValue);
    }
  }
}
