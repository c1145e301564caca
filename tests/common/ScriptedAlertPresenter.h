#pragma once

#include "AlertPresenter.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

// Answers alerts, save and open panels from a script the test queues, in the order they are shown, and
// records every one. An alert with no button answer next in the queue gets -1, a panel with no
// path answer next gets none; both count as unanswered. Main thread only.
class ScriptedAlertPresenter : public AlertPresenter {
 public:
  struct SavePanelRequest {
    QString title;
    QString suggestedFileName;
    QStringList allowedExtensions;
  };

  // The next alert's answer: the index of the button pressed, -1 for dismissed.
  void answerAlert(int button) { script_.emplace_back(button); }
  // The next save panel's answer: the path chosen, or none for cancelled.
  void answerSavePanel(std::optional<QString> path) { script_.emplace_back(std::move(path)); }

  int runModal(const AlertRequest& alert) override {
    alerts_.push_back(alert);
    if (script_.empty() || !std::holds_alternative<int>(script_.front())) {
      ++unanswered_;
      return -1;
    }
    const int button = std::get<int>(script_.front());
    script_.pop_front();
    return button;
  }

  std::optional<QString> runSavePanel(const QString& title, const QString& suggestedFileName,
                                      const QStringList& allowedExtensions) override {
    savePanels_.push_back(SavePanelRequest{title, suggestedFileName, allowedExtensions});
    if (script_.empty() || !std::holds_alternative<std::optional<QString>>(script_.front())) {
      ++unanswered_;
      return std::nullopt;
    }
    // Read as a flag and a text: GCC 12 at -O3 takes a copied optional<QString> for uninitialised.
    const std::optional<QString>& answer = std::get<std::optional<QString>>(script_.front());
    const bool chosen = answer.has_value();
    const QString path = answer.value_or(QString());
    script_.pop_front();
    if (!chosen) return std::nullopt;
    return path;
  }

  // The next open panel's answer: the paths chosen, or none for cancelled.
  void answerOpenPanel(std::optional<QStringList> paths) {
    script_.emplace_back(OpenAnswer{paths.has_value(), paths.value_or(QStringList())});
  }

  std::optional<QStringList> runOpenPanel(const OpenPanelRequest& request) override {
    openPanels_.push_back(request);
    if (script_.empty() || !std::holds_alternative<OpenAnswer>(script_.front())) {
      ++unanswered_;
      return std::nullopt;
    }
    const OpenAnswer answer = std::get<OpenAnswer>(script_.front());
    script_.pop_front();
    if (!answer.chosen) return std::nullopt;
    return answer.paths;
  }

  // Every alert shown so far, first first.
  const std::vector<AlertRequest>& alerts() const { return alerts_; }
  const std::vector<SavePanelRequest>& savePanels() const { return savePanels_; }
  const std::vector<OpenPanelRequest>& openPanels() const { return openPanels_; }
  // Alerts and panels shown when the script had no fitting answer next.
  int unansweredCount() const { return unanswered_; }
  // Answers queued and not used yet.
  int pendingAnswerCount() const { return int(script_.size()); }

 private:
  struct OpenAnswer {
    bool chosen = false;
    QStringList paths;
  };
  using Answer = std::variant<int, std::optional<QString>, OpenAnswer>;
  std::deque<Answer> script_;
  std::vector<AlertRequest> alerts_;
  std::vector<SavePanelRequest> savePanels_;
  std::vector<OpenPanelRequest> openPanels_;
  int unanswered_ = 0;
};
