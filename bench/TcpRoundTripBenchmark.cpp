// Round trips of the TCP command client against a plain Python socket client, to the same echo
// server on 127.0.0.1 in the same run: each sends "ping" CR LF and takes one read as the reply,
// TRIPS times over one connection made before the clock starts. The two run in turn, REPETITIONS
// times each; the medians are printed with their ratio.
//   bench_tcp_round_trips PYTHON_CLIENT [TRIPS [REPETITIONS]]
#include "TCPCommunicator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Echoes what each connection sends, a thread per connection, on 127.0.0.1 at a free port.
class EchoServer {
 public:
  // The port is left at zero, so bind() lets the kernel pick a free one and getsockname() reads it
  // back for port_. The accepting thread starts last, once the listener works; a failure before
  // that ends the process with status 1.
  EchoServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::perror("echo server");
      std::exit(1);
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptConnections(); });
  }
  ~EchoServer() {
    // shutdown() wakes the accept() in which the other thread is blocked, which then fails and
    // ends acceptConnections(). After that join nobody uses the descriptor and connections_ can no
    // longer grow, so both can be dealt with.
    shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    close(listener_);
    std::lock_guard lock(mutex_);
    // Each join waits until recv() in echo() reports the end of its connection, so clients must
    // have closed theirs before the server is destroyed.
    for (std::thread& connection : connections_) connection.join();
  }
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  quint16 port() const { return port_; }

 private:
  void acceptConnections() {
    for (;;) {
      const int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      const int on = 1;
      // Without this, Nagle's algorithm could hold back a small echo and add its delay to the
      // measured times.
      setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      std::lock_guard lock(mutex_);
      connections_.emplace_back([connection] { echo(connection); });
    }
  }
  static void echo(int connection) {
    char buffer[4096];
    for (;;) {
      const ssize_t length = recv(connection, buffer, sizeof buffer, 0);
      if (length <= 0) break;
      ssize_t sent = 0;
      while (sent < length) {
        // send() may take only part of the data, hence the loop from the first unsent byte.
        // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
        // SIGPIPE, which would end the process.
        const ssize_t written = send(connection, buffer + sent, size_t(length - sent), MSG_NOSIGNAL);
        if (written <= 0) break;
        sent += written;
      }
    }
    close(connection);
  }

  int listener_ = -1;
  quint16 port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
};

constexpr auto kMessage = "ping\r\n";

// Our client's round trips, in seconds; none when they did not all come back.
std::optional<double> ourRoundTrips(quint16 port, int trips) {
  TCPCommunicator client;
  QEventLoop loop;
  QTimer patience;
  patience.setSingleShot(true);
  QObject::connect(&patience, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(&client, &TCPCommunicator::statusChanged, &loop, [&](int32_t status) {
    if (status == TCPCommunicator::Ready || status == TCPCommunicator::Closed) loop.quit();
  });
  client.openConnectionToHost(QStringLiteral("127.0.0.1"), port);
  patience.start(60000);
  loop.exec();
  if (client.status() != TCPCommunicator::Ready) return std::nullopt;
  // From here only the last reply or the timer ends the loop; a status change during the trips no
  // longer does.
  QObject::disconnect(&client, &TCPCommunicator::statusChanged, &loop, nullptr);

  QObject sender;
  int answered = 0;
  // Each reply sends the next command, so one is in flight at a time. With trips = 3, the first
  // send below starts the chain, replies 1 and 2 send again and reply 3 quits the loop. The lambda
  // refers to next itself, answered and loop by reference, so they must stay alive while replies
  // can arrive.
  std::function<void(const TCPCommunicatorCommand&)> next = [&](const TCPCommunicatorCommand&) {
    if (++answered == trips) {
      loop.quit();
      return;
    }
    client.sendCommand(QString::fromLatin1(kMessage), &sender, next);
  };
  QElapsedTimer clock;
  clock.start();
  client.sendCommand(QString::fromLatin1(kMessage), &sender, next);
  patience.start(60000);
  loop.exec();
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  return answered == trips ? std::optional<double>(seconds) : std::nullopt;
}

// The Python client's, as it measured them.
std::optional<double> pythonRoundTrips(const QString& script, quint16 port, int trips) {
  QProcess python;
  python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  python.start(QStringLiteral("/usr/bin/python3"), {script, QString::number(port), QString::number(trips)});
  if (!python.waitForFinished(120000) || python.exitCode() != 0) return std::nullopt;
  const QString line = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
  bool ok = false;
  // A line "seconds 0.25" gives 0.25, as section() takes what follows the first space. The prefix
  // and the conversion must both be right for a result.
  const double seconds = line.section(u' ', 1).toDouble(&ok);
  return line.startsWith(QLatin1String("seconds ")) && ok ? std::optional<double>(seconds) : std::nullopt;
}

// Takes a copy because it sorts. The values must not be empty, which main() ensures by refusing
// repetitions below 1. Seven values give index 3, the middle one; four give index 2, the upper of
// the middle two.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList arguments = app.arguments().mid(1);
  if (arguments.isEmpty()) {
    std::fprintf(stderr, "usage: bench_tcp_round_trips PYTHON_CLIENT [TRIPS [REPETITIONS]]\n");
    return 2;
  }
  const QString script = arguments[0];
  const int trips = arguments.size() > 1 ? arguments[1].toInt() : 1000;
  const int repetitions = arguments.size() > 2 ? arguments[2].toInt() : 7;
  // toInt() gives 0 for text that is not a number, so such arguments end up here too.
  if (trips < 1 || repetitions < 1) {
    std::fprintf(stderr, "bench_tcp_round_trips: bad trips or repetitions\n");
    return 2;
  }

  EchoServer server;
  std::vector<double> ours, python;
  for (int i = 0; i < repetitions; ++i) {
    const std::optional<double> our = ourRoundTrips(server.port(), trips);
    const std::optional<double> peer = pythonRoundTrips(script, server.port(), trips);
    if (!our || !peer) {
      std::fprintf(stderr, "bench_tcp_round_trips: %s round trips did not all come back\n", our ? "python's" : "our");
      return 1;
    }
    ours.push_back(*our);
    python.push_back(*peer);
  }
  const double ourMedian = median(ours) * 1000;
  const double pythonMedian = median(python) * 1000;
  // Below 1 means our client was faster. The aim shows only in the printed "met" column; the exit
  // status is 0 whether or not it is reached.
  const double ratio = ourMedian / pythonMedian;
  std::printf("%-34s %9s %10s %9s %6s %4s\n", "TCP client, round trips to echo", "ours ms", "python ms", "x python",
              "aim", "met");
  std::printf("%-34s %9.2f %10.2f %9.2f %6s %4s\n",
              QStringLiteral("%1 trips, median of %2").arg(trips).arg(repetitions).toUtf8().constData(), ourMedian,
              pythonMedian, ratio, "<= 1.25", ratio <= 1.25 ? "yes" : "NO");
  return 0;
}
