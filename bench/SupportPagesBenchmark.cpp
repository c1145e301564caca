// One page change of the contact-support window (the choice page to the description page of a new
// ticket, or back) through the wizard's controller and the real widgets, against a bare
// QStackedWidget switching between five pages of similar widgets in a window of the same size;
// each change includes painting the whole window. Offscreen, no desk.
// Prints "support page change X ms, bare QStackedWidget Y ms, ratio R" (medians).
#include "ContactSupportOutlets.h"
#include "ContactSupportWindow.h"
#include "ContactSupportWindowController.h"
#include "ContactSupportWindowController_Delegate.h"
#include "ScriptedAlertPresenter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace O = ContactSupportOutlets;

namespace {

// Answers the controller with fixed values, so what it learns about the application is the same in
// every run. One object serves both as the controller's delegate and as the source of the
// information map passed to its constructor.
class BenchDelegate : public ContactSupportWindowController_Delegate {
 public:
  bool showInvolvedDocumentsView() override { return true; }
  QStringList supportFilePathsWithDate(const QDateTime&) override { return {}; }
  QVariantMap applicationInformationForSupport() override {
    return {{"bundleName", "Caldrane Video"}, {"bundleVersion", "3.2.1"}, {"macOSVersionString", "12"},
            {"contactSupportVersion", "1.1"}};
  }
};

// Runs the work synchronously on a monotonic clock, so anything it only posts to the event loop is
// not counted. 1,500,000 ns comes back as 1.5.
double milliseconds(const std::function<void()>& work) {
  QElapsedTimer clock;
  clock.start();
  work();
  return clock.nsecsElapsed() / 1e6;
}

// Sorts its own copy, leaving the caller's samples in run order. An even count takes the upper of
// the two middle values: 300 samples give index 150, the 151st smallest. No samples give 0.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Pumps the event loop on the calling thread until the condition holds, because results delivered
// as events would otherwise never arrive. The condition is tested before the 10 s limit, so one
// that already holds returns true without processing any event.
bool settle(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Five pages of the kinds of widgets the wizard's pages hold.
QWidget* barePage(int index, QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* title = new QLabel(QStringLiteral("Page %1").arg(index), page);
  title->setGeometry(10, 8, 300, 24);
  for (int row = 0; row < 4; ++row) {
    auto* label = new QLabel(QStringLiteral("Field %1").arg(row), page);
    label->setGeometry(10, 40 + row * 30, 110, 24);
    auto* field = new QLineEdit(QStringLiteral("Value %1").arg(row), page);
    field->setGeometry(124, 40 + row * 30, 190, 24);
  }
  auto* popUp = new QComboBox(page);
  popUp->addItems({QStringLiteral("Select below…"), QStringLiteral("Now"), QStringLiteral("Another date…")});
  popUp->setGeometry(330, 40, 150, 24);
  auto* picker = new QDateTimeEdit(QDateTime::currentDateTime(), page);
  picker->setGeometry(330, 70, 170, 24);
  auto* text = new QTextEdit(page);
  text->setPlainText(QStringLiteral("The output freezes on the last frame of the third clip."));
  text->setGeometry(124, 170, 512, 90);
  for (int row = 0; row < 3; ++row) {
    auto* radio = new QRadioButton(QStringLiteral("Choice %1").arg(row), page);
    radio->setGeometry(330, 100 + row * 22, 200, 22);
  }
  auto* box = new QCheckBox(QStringLiteral("Attach the support files"), page);
  box->setGeometry(124, 270, 300, 24);
  // A view does not take ownership of its model, so the page is made the parent and deletes it.
  auto* model = new QStandardItemModel(2, 1, page);
  model->setData(model->index(0, 0), QStringLiteral("/home/ann/Playlists/Evening News.vpls"));
  model->setData(model->index(1, 0), QStringLiteral("/home/ann/Playlists/Weekend Loop.xpls"));
  auto* table = new QTableView(page);
  table->setModel(model);
  table->setGeometry(124, 300, 512, 80);
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin when constructed. The final 0
  // keeps a value already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  // Read after QApplication has taken out the arguments it recognises. Text that is not a number
  // counts as 0 and, like 5, is raised to 10.
  const int runs = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;

  QTemporaryDir facts;
  const QString root = facts.path();
  const auto file = [&root](const char* name, const QByteArray& bytes) {
    const QString path = root + QLatin1Char('/') + QLatin1String(name);
    QFile out(path);
    if (out.open(QIODevice::WriteOnly)) out.write(bytes);
    return path;
  };
  // The first four sources are small files written here; the others are paths in the temporary
  // folder where nothing was created, so these entries do not depend on the machine's own logs and
  // tools.
  ProfilerSources sources;
  sources.productNamePath = file("product_name", "Bench Model\n");
  sources.osReleasePath = file("os-release", "VERSION_ID=\"12\"\n");
  sources.cpuInfoPath = file("cpuinfo", "model name\t: Bench CPU\n");
  sources.memInfoPath = file("meminfo", "MemTotal: 1024 kB\n");
  sources.sysVendorPath = root + QStringLiteral("/sys_vendor");
  sources.systemLogFolder = root + QStringLiteral("/log");
  sources.systemCrashFolder = root + QStringLiteral("/crash");
  sources.lsblkProgram = root + QStringLiteral("/no-lsblk");
  sources.unameProgram = root + QStringLiteral("/no-uname");
  sources.journalProgram = root + QStringLiteral("/no-journal");
  SupportSettings settings;  // no desk: nothing leaves this computer
  settings.credentialFilePath = root + QStringLiteral("/no-credential");
  BenchDelegate delegate;
  ScriptedAlertPresenter alerts;
  ContactSupportWindowController wizard(delegate.applicationInformationForSupport(), &delegate, settings, &alerts, sources);
  wizard.setDesktopFolderPath(root);
  // Declared after the controller, so the view is destroyed before it.
  std::unique_ptr<ContactSupportView> view(makeContactSupportWindow(&wizard));
  auto& window = *static_cast<ContactSupportWindow*>(view.get());
  wizard.showWindow();
  // Timing starts only once the system profile is in, so that gathering it does not overlap the
  // measured changes.
  if (!settle([&] { return std::as_const(wizard).systemProfileRetrieved(); })) {
    std::fprintf(stderr, "the wizard did not settle\n");
    return 1;
  }
  // A new ticket: the description page with the user's details, the busiest page.
  view->selectRow(QLatin1String(O::contactTypeChoiceMatrix), 0);

  QWidget bare;
  // Equal window sizes make both grabs paint the same number of pixels.
  bare.setFixedSize(window.size());
  auto* stack = new QStackedWidget(&bare);
  stack->setGeometry(window.outlet(QLatin1String(O::navigationView))->geometry());
  for (int page = 0; page < 5; ++page) stack->addWidget(barePage(page, stack));
  bare.show();

  std::vector<double> support;
  std::vector<double> plain;
  const int warmUp = 20;
  for (int run = 0; run < runs + warmUp; ++run) {
    // Forth and back: the choice page to the description page of a new ticket and again back.
    const bool forth = run % 2 == 0;
    // grab() renders the window at once, which puts the painting inside the measured time instead
    // of in a later paint event.
    const double wizardTime = milliseconds([&] {
      wizard.hideAllViewInContentView();
      if (forth)
        wizard.showSubmitView();
      else
        wizard.showContactView();
      (void)window.grab();
    });
    const double stackTime = milliseconds([&] {
      // Only pages 0 and 1 alternate; the other three stay hidden in the stack.
      stack->setCurrentIndex(forth ? 1 : 0);
      (void)bare.grab();
    });
    // Delivers what both changes queued outside either measurement, so it does not pile up over
    // the runs. Warm-up runs do this too before being discarded.
    QCoreApplication::processEvents();
    if (run < warmUp) continue;
    support.push_back(wizardTime);
    plain.push_back(stackTime);
  }
  const double x = median(support);
  const double y = median(plain);
  // A ratio of the two medians, not a median of per-run ratios: 3.0 ms against 1.5 ms prints 2.00.
  // A zero divisor prints 0.
  std::printf("support page change %.3f ms, bare QStackedWidget %.3f ms, ratio %.2f\n", x, y, y > 0 ? x / y : 0.0);
  view->closeWindow();
  // Detaches the view while both objects still exist, so the controller does not keep a pointer to
  // it when it is destroyed.
  wizard.setView(nullptr);
  return 0;
}
