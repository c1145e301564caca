#include "ProbeCommands.h"

#include "DispatchQueue.h"

#include <QFileInfo>
#include <QUrl>

#include <chrono>

VNKAssetReader::Ptr openLoadedReader(const QString& file, const char* prefix, FILE* err) {
  auto reader = VNKAssetReader::assetReaderWithFileURL(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
  if (!reader) {
    std::fprintf(err, "%s: no reader takes %s\n", prefix, file.toUtf8().constData());
    return nullptr;
  }
  DispatchSemaphore loaded;
  reader->loadInfoWithMetadata(false, [&loaded] { loaded.signal(); });
  if (!loaded.wait(std::chrono::seconds(60)) || !reader->isValid()) {
    std::fprintf(err, "%s: cannot read %s (validation %d)\n", prefix, file.toUtf8().constData(),
                 reader->validationError());
    return nullptr;
  }
  return reader;
}
