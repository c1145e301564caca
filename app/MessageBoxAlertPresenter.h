#pragma once

#include "AlertPresenter.h"

class QWidget;

// Alerts as modal message boxes and save and open panels as file dialogs, for the program.
class MessageBoxAlertPresenter : public AlertPresenter {
 public:
  explicit MessageBoxAlertPresenter(QWidget* parent = nullptr) : parent_(parent) {}

  int runModal(const AlertRequest& alert) override;
  std::optional<QString> runSavePanel(const QString& title, const QString& suggestedFileName,
                                      const QStringList& allowedExtensions) override;
  std::optional<QStringList> runOpenPanel(const OpenPanelRequest& request) override;

 private:
  QWidget* parent_;
};
