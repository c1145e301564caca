#include "GenerateUniqueID.h"

#include <QUuid>

QString GenerateUniqueID::generateUniqueID() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
