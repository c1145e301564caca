/*
 * Runs alerts, save panels and open panels as blocking Qt dialogs over the parent widget and turns
 * their outcome into plain values. An alert answers the position of the clicked button, and the
 * panels answer the chosen paths, or nullopt when cancelled. Allowed extensions become one name
 * filter in both panels.
 */
#include "MessageBoxAlertPresenter.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

int MessageBoxAlertPresenter::runModal(const AlertRequest& alert) {
  QMessageBox box(parent_);
  switch (alert.style) {
    case AlertRequest::Style::Critical:
      box.setIcon(QMessageBox::Critical);
      break;
    case AlertRequest::Style::Informational:
      box.setIcon(QMessageBox::Information);
      break;
    case AlertRequest::Style::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
  }
  box.setText(alert.messageText);
  box.setInformativeText(alert.informativeText);
  // An alert without buttons gets a single OK, which also guarantees that the front() call below
  // has an element.
  const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
  std::vector<QAbstractButton*> buttons;
  // The buttons share one role, so neither role nor exec's result tells them apart. Their pointers
  // are kept in title order and compared with the clicked one, which works even for equal titles.
  for (const QString& title : titles) buttons.push_back(box.addButton(title, QMessageBox::AcceptRole));
  box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
  box.exec();
  for (std::size_t index = 0; index < buttons.size(); ++index) {
    if (box.clickedButton() == buttons[index]) return int(index);
  }
  // Reached when the box ended without a click on one of these buttons.
  return -1;
}

std::optional<QString> MessageBoxAlertPresenter::runSavePanel(const QString& title, const QString& suggestedFileName,
                                                              const QStringList& allowedExtensions) {
  QStringList patterns;
  // The extensions come without a dot: "txt" and "csv" give the filter "*.txt *.csv".
  for (const QString& extension : allowedExtensions) patterns << QStringLiteral("*.") + extension;
  const QString filter = patterns.isEmpty() ? QString() : patterns.join(u' ');
  const QString path = QFileDialog::getSaveFileName(parent_, title, suggestedFileName, filter);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

std::optional<QStringList> MessageBoxAlertPresenter::runOpenPanel(const OpenPanelRequest& request) {
  QFileDialog dialog(parent_, request.title, request.directory);
  // Directory mode applies only when files are ruled out; if both may be chosen, the dialog picks
  // files.
  if (request.canChooseDirectories && !request.canChooseFiles) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
  } else {
    dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  // Qt ties creating folders to the ReadOnly option, so the request's flag is inverted.
  dialog.setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
  if (!request.prompt.isEmpty()) dialog.setLabelText(QFileDialog::Accept, request.prompt);
  QStringList patterns;
  for (const QString& extension : request.allowedExtensions) patterns << QStringLiteral("*.") + extension;
  if (!patterns.isEmpty()) dialog.setNameFilter(patterns.join(u' '));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles();
}
