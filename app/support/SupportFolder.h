#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <optional>

class Profiler;

// The support folder's name, place, own files and size.
namespace SupportFolder {

// Above this many bytes of regular files a folder is too large to attach.
inline constexpr uint64_t kSizeLimit = 70'000'000;

// The computer's name: PRETTY_HOSTNAME of `machineInfoPath`, else the host name.
QString localComputerName(const QString& machineInfoPath = QStringLiteral("/etc/machine-info"));
// "%@-%@-%@-%li" (bundle name, the computer's letters and digits, date as "yyMMdd-HHmm", index)
// with every space, apostrophe and "|" removed.
QString folderName(const QString& bundleName, const QString& computerName, const QDateTime& occuredDate, int index);
// The first index 0…99 whose folder and "<folder>.zip" are both free in `parent`; none when all
// 100 are taken. The answer is the folder's absolute path.
std::optional<QString> choosePath(const QString& parent, const QString& bundleName, const QString& computerName,
                                  const QDateTime& occuredDate);

// The three files the wizard writes, as XML property lists, atomically; false when writing failed.
bool saveApplicationInfosToFileAtPath(const QString& folder, const Profiler& profiler);
bool saveCustomerInfosToFileAtPath(const QString& folder, const Profiler& profiler, const QVariantMap& applicationInfo);
// Nothing is written (and true is answered) when the profile is none.
bool saveXmlSystemProfilerFileAtPath(const QString& folder, const Profiler& profiler);

// The sum of the sizes of the regular files under `folder`, at any depth; 0 when unreadable.
uint64_t folderSizeAtPath(const QString& folder);
// A file's size, 0 when unreadable; its creation date, none when unreadable.
uint64_t fileSizeAtPath(const QString& path);
std::optional<QDateTime> creationDateAtPath(const QString& path);

}  // namespace SupportFolder
