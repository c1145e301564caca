// The window tests draw widgets: a QApplication on the offscreen platform.
#include <QApplication>
#include <QCoreApplication>

#include <memory>

std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv) {
  return std::make_unique<QApplication>(argc, argv);
}
