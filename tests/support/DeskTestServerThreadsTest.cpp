// The tests' desk server used from several threads at once: clients on plain sockets, while the
// test changes routes, reads what was recorded and waits for requests.
#include "DeskTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// One request on a connection of its own; the whole answer, read until the server closes.
std::string ask(quint16 port, const std::string& request) {
  // Any failure, from here to a short send, ends in an empty answer, which the caller does not
  // count as answered.
  const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // The request must leave in a single send; a partial one is treated as a failure and not
  // continued. MSG_NOSIGNAL turns a write to a closed connection into an error instead of a
  // SIGPIPE that would end the test program.
  if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(descriptor, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
    char buffer[4096];
    // Stops at 0, when the server closes, or at -1 on an error. There is no timeout, so a server
    // that kept the connection open would block this thread.
    for (ssize_t got; (got = ::recv(descriptor, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, size_t(got));
  }
  ::close(descriptor);
  return answer;
}

}  // namespace

TEST(DeskTestServerThreads, ClientsOnSeveralThreadsAtOnce) {
  DeskTestServer server;
  constexpr int kThreads = 4;
  constexpr int kRequestsEach = 15;
  // The 14 bytes of this body go out in pieces of at most 3, so answers to several clients can be
  // in progress together.
  server.route("POST", "/api/v2/requests.json", DeskReply{201, R"({"request":{}})", {}, 3, false, false});
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is copied because the loop goes on changing it; the rest is shared by reference and
    // outlives the threads, which are joined below.
    clients.emplace_back([&, t] {
      for (int i = 0; i < kRequestsEach; ++i) {
        // Gives each request a number of its own: thread 2 in round 7 sends 207. Fewer than 100
        // rounds keep the threads' ranges apart.
        const std::string body = "{\"n\":" + std::to_string(t * 100 + i) + "}";
        const std::string answer = ask(server.port(), "POST /api/v2/requests.json?t=" + std::to_string(t) +
                                                          " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                                                          "\r\n\r\n" + body);
        // With start position 0, rfind checks the beginning of the answer only.
        if (answer.rfind("HTTP/1.1 201 Created\r\n", 0) == 0 && answer.find("{\"request\":{}}") != std::string::npos) {
          ++answered;
        }
      }
    });
  }
  std::thread waiter([&] { EXPECT_TRUE(server.waitForRequestCount(kThreads * kRequestsEach, 60000)); });
  // Meanwhile the test's thread changes other routes and reads the record.
  for (int i = 0; i < 50; ++i) {
    server.route("GET", "/other/" + QByteArray::number(i), DeskReply{});
    server.routeOnce("GET", "/other", DeskReply{});
    // The clients are still sending, so only the upper limit is certain here.
    EXPECT_LE(server.requests().size(), kThreads * kRequestsEach);
  }
  // No ASSERT may come before these joins: its early return would destroy running std::thread
  // objects, which ends the program.
  for (std::thread& client : clients) client.join();
  waiter.join();
  EXPECT_EQ(answered.load(), kThreads * kRequestsEach);
  const QList<DeskRecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), kThreads * kRequestsEach);
  std::vector<int> seen(kThreads * 100, 0);
  for (const DeskRecordedRequest& request : requests) {
    EXPECT_EQ(request.path(), QByteArray("/api/v2/requests.json"));
    // Cuts the number out of {"n":207}: five characters before it and one brace after, so 9 - 6
    // leaves three digits.
    const int n = request.body.mid(5, request.body.size() - 6).toInt();
    // The number is used as an index below, so its range is checked first.
    ASSERT_GE(n, 0);
    ASSERT_LT(n, int(seen.size()));
    ++seen[size_t(n)];
  }
  for (int t = 0; t < kThreads; ++t) {
    // Exactly one of each: a lost request leaves 0, and one recorded twice or mixed up with
    // another gives 2 somewhere.
    for (int i = 0; i < kRequestsEach; ++i) EXPECT_EQ(seen[size_t(t * 100 + i)], 1) << t << ' ' << i;
  }
}
