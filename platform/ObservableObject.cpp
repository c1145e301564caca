/*
 * Turns one changed key into a signal for that key and one for each derived key that lists it as a
 * dependency. The dependents come from a process-wide cache, filled from the class's virtual
 * methods on first use. Observers all listen to the same signal and filter by key.
 */
#include "ObservableObject.h"

#include <QHash>
#include <QMetaMethod>

#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace {

// A class's dependencies are the same for every object of it: for each changed key, the derived
// keys it changes, found once per class and key.
struct DependentKeys {
  std::shared_mutex mutex;
  std::unordered_map<std::type_index, QHash<QString, QStringList>> byClass;
};

DependentKeys& dependentKeys() {
  static DependentKeys keys;
  return keys;
}

}  // namespace

QMetaObject::Connection ObservableObject::observeValueForKey(const QString& key, std::function<void()> observer,
                                                             const QObject* context) {
  return connect(
      this, &ObservableObject::valueChanged, context ? context : this,
      [key, observer = std::move(observer)](const QString& changed) {
        if (changed == key) observer();
      },
      Qt::DirectConnection);
}

QSet<QString> ObservableObject::keyPathsForValuesAffectingValueForKey(const QString& key) const {
  (void)key;
  return {};
}

QStringList ObservableObject::keysAffectedByKey(const QString& key) const {
  DependentKeys& cache = dependentKeys();
  // The dynamic type, so a subclass gets its own cache entry.
  const std::type_index type(typeid(*this));
  {
    std::shared_lock lock(cache.mutex);
    const auto found = cache.byClass.find(type);
    if (found != cache.byClass.end()) {
      const auto keys = found->second.constFind(key);
      if (keys != found->second.constEnd()) return keys.value();
    }
  }
  // Worked out with no lock held, as the virtual calls run subclass code. Two threads may both
  // miss; the second insert then stores an equal list.
  QStringList affected;
  for (const QString& derived : derivedKeys()) {
    // Dependencies are not followed further: if c lists b and b lists a, a change of a reaches c
    // only when c lists a too.
    if (derived != key && keyPathsForValuesAffectingValueForKey(derived).contains(key)) affected.append(derived);
  }
  std::unique_lock lock(cache.mutex);
  cache.byClass[type].insert(key, affected);
  return affected;
}

void ObservableObject::didChangeValueForKey(const QString& key) {
  // Nobody to tell: skip the search of the derived keys.
  static const QMetaMethod signal = QMetaMethod::fromSignal(&ObservableObject::valueChanged);
  if (!isSignalConnected(signal)) return;
  emit valueChanged(key);
  for (const QString& derived : keysAffectedByKey(key)) emit valueChanged(derived);
}
