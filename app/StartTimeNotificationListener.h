#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

// Receives "updatePlaylistItemsRelativeStartTimesNotification" from other programs of the user's
// session: a D-Bus signal on the session bus, from any sender, whose one argument is the user
// information (a{sv}). Without a session bus it logs once and receives nothing. User information
// whose "StartDateTime" is not a time in range is refused with a log line.
class StartTimeNotificationListener : public QObject {
  Q_OBJECT

 public:
  static inline const QString kPath = QStringLiteral("/com/varnokmedia/CaldraneVideo");
  static inline const QString kInterface = QStringLiteral("com.varnokmedia.CaldraneVideo");
  static inline const QString kName = QStringLiteral("updatePlaylistItemsRelativeStartTimesNotification");

  using Handler = std::function<void(const QVariantMap& userInfo)>;

  StartTimeNotificationListener(QDBusConnection bus, Handler handler, std::function<void(const QString&)> log);
  ~StartTimeNotificationListener() override;

  bool isListening() const { return listening_; }

 private slots:
  void receive(const QVariantMap& userInfo);

 private:
  QDBusConnection bus_;
  Handler handler_;
  std::function<void(const QString&)> log_;
  bool listening_ = false;
};
