/*
 * Holds the operator's sentence for an engine message key and hands the table to the engine bundle
 * at start-up.
 */
#include "VNKMainStringTable.h"

#include "VNKEngineBundle.h"

QHash<QString, QString> mainStringTable() {
  return {
      {QStringLiteral("VNKEngineMessageNoOutputSelected"),
       QStringLiteral("No output device is selected. Choose an output in the player's settings.")},
  };
}

void installMainStringTable() { VNKEngineBundle::installMainBundle(VNKEngineBundle(mainStringTable())); }
