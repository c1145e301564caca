#pragma once

#include <QHash>
#include <QString>

// The program's main string table: the sentences the operator reads for the engine's message keys.
QHash<QString, QString> mainStringTable();
// Makes it the engines' table; the program and the tools call it once at start-up.
void installMainStringTable();
