#pragma once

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
