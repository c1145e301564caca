#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// One modal alert: its texts and buttons, first button first.
struct AlertRequest {
  enum class Style { Warning, Informational, Critical };
  QString messageText;
  QString informativeText;
  QStringList buttons;
  Style style = Style::Warning;
};

// An open panel: what it may choose and where it starts.
struct OpenPanelRequest {
  QString title;
  QString prompt;     // the accepting button's title; the panel's own when empty
  QString directory;  // the folder it opens in; the last one when empty
  bool canChooseFiles = true;
  bool canChooseDirectories = false;
  bool allowsMultipleSelection = false;
  bool canCreateDirectories = false;
  QStringList allowedExtensions;  // any file when empty
};

// Shows modal alerts and panels: message boxes in the program, a scripted fake in tests, so that
// nothing blocks a test.
class AlertPresenter {
 public:
  virtual ~AlertPresenter() = default;
  // Index of the button the operator pressed (0 for the first); -1 when dismissed without one.
  virtual int runModal(const AlertRequest& alert) = 0;
  // A save panel: the path chosen, or nothing when cancelled.
  virtual std::optional<QString> runSavePanel(const QString& title, const QString& suggestedFileName,
                                              const QStringList& allowedExtensions) {
    (void)title;
    (void)suggestedFileName;
    (void)allowedExtensions;
    return std::nullopt;
  }
  // An open panel: the paths chosen (at least one), or nothing when cancelled.
  virtual std::optional<QStringList> runOpenPanel(const OpenPanelRequest& request) {
    (void)request;
    return std::nullopt;
  }
};
