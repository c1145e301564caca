#include "ObservableObject.h"

#include <QMetaMethod>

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

void ObservableObject::didChangeValueForKey(const QString& key) {
  // Nobody to tell: skip the search of the derived keys, which builds their dependency sets.
  static const QMetaMethod signal = QMetaMethod::fromSignal(&ObservableObject::valueChanged);
  if (!isSignalConnected(signal)) return;
  emit valueChanged(key);
  for (const QString& derived : derivedKeys()) {
    if (derived != key && keyPathsForValuesAffectingValueForKey(derived).contains(key)) emit valueChanged(derived);
  }
}
