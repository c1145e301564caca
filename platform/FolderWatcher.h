#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Placeholder until the folder watch lands.
class FolderWatcher : public QObject {
  Q_OBJECT

 public:
  explicit FolderWatcher(QObject* parent = nullptr) : QObject(parent) {}
};
