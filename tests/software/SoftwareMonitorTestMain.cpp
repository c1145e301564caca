// The monitor's widgets need a QApplication; the shared main makes it on the offscreen platform.
#include <QApplication>
#include <memory>

std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv) {
  return std::make_unique<QApplication>(argc, argv);
}
