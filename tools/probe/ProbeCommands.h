#pragma once

#include "VNKAssetReader.h"

#include <QString>
#include <QStringList>

#include <cstdio>

// Each sub-command takes its own arguments and returns the process exit code.
int runTimecodeCommand(const QStringList& arguments, FILE* out, FILE* err);
int runModesCommand(const QStringList& arguments, FILE* out, FILE* err);
int runInfoCommand(const QStringList& arguments, FILE* out, FILE* err);
int runSamplesCommand(const QStringList& arguments, FILE* out, FILE* err);
int runDecodeCommand(const QStringList& arguments, FILE* out, FILE* err);
int runThumbnailCommand(const QStringList& arguments, FILE* out, FILE* err);
int runAudioCommand(const QStringList& arguments, FILE* out, FILE* err);
int runPlayCommand(const QStringList& arguments, FILE* out, FILE* err);
int runSessionCommand(const QStringList& arguments, FILE* out, FILE* err);

// A reader for the file with its information loaded, or null after a line on `err` that starts with
// `prefix`.
VNKAssetReader::Ptr openLoadedReader(const QString& file, const char* prefix, FILE* err);
