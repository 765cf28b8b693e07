/*
 * Runs real requests over loopback against an HTTP server with tight limits, and checks which
 * status each client gets or whether its connection is closed without one. Each test builds its
 * own server, whose constructor starts serving on a second thread and whose destructor stops and
 * joins it. Well-formed traffic goes through the request helper, while raw connections send
 * partial or odd bytes and hold connections open. The limits on time, body size and connections
 * decide the outcomes, so the tests depend on the values set in the fixture.
 */
#include "agent/http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "support/http_client.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;

// A server on a free loopback port with short limits, answering every request with its body.
class ShortLimitsServer {
 public:
  // One duration sets both the request and the idle limit. Tests that must not run into either
  // pass 5000ms; the others wait out the 300ms.
  explicit ShortLimitsServer(std::chrono::milliseconds request_time = 300ms,
                             HttpHandler handler = {}) {
    HttpServerLimits limits;
    limits.request_time = request_time;
    limits.idle_time = request_time;
    limits.body_bytes = 1000;
    limits.connections = 2;
    if (!handler) {
      handler = [](const HttpRequest& request) {
        HttpReply reply;
        reply.body = request.body;
        return reply;
      };
    }
    // Port 0 lets the system pick a free port, which port() reads back. The last callback gives
    // each refusal a status of its own, so a test can tell from the status line which limit was
    // hit.
    Result<HttpServer> listening = HttpServer::Listen(
        {"127.0.0.1", 0}, limits, std::move(handler), [](HttpRefusal refusal, const std::string&) {
          HttpReply reply;
          switch (refusal) {
            case HttpRefusal::kTimedOut:
              reply.status = HttpStatus::kRequestTimeout;
              break;
            case HttpRefusal::kTooLarge:
              reply.status = HttpStatus::kPayloadTooLarge;
              break;
            case HttpRefusal::kTooManyConnections:
              reply.status = HttpStatus::kServiceUnavailable;
              break;
            default:
              reply.status = HttpStatus::kBadRequest;
          }
          return reply;
        });
    EXPECT_TRUE(listening.ok());
    // The server must be in place before the thread starts, since the thread calls Serve on it.
    server_.emplace(std::move(listening).value());
    serving_ = std::thread([this] { static_cast<void>(server_->Serve({}, {})); });
  }
  ~ShortLimitsServer() {
    // Serve runs until it is stopped, so Stop comes before join; a thread still joinable when
    // destroyed would end the process.
    server_->Stop();
    serving_.join();
  }
  std::uint16_t port() const { return server_->Port(); }

 private:
  std::optional<HttpServer> server_;
  std::thread serving_;
};

// `rest` has to bring the remaining headers and the blank line that ends them, then any body
// bytes.
std::string Head(std::uint16_t port, const std::string& rest) {
  return "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + rest;
}

TEST(HttpServerTest, AClientThatStopsSendingIsToldSoWhileOthersAreServed) {
  ShortLimitsServer server;
  // Promises 100 body bytes and sends one, so the request stays unfinished until the 300ms run
  // out. With the bound at two connections, the request below still fits beside it.
  auto slow = std::async(std::launch::async, [&] {
    return testing::SendRawTo(server.port(), Head(server.port(), "Content-Length: 100\r\n\r\n{"));
  });
  const testing::HttpAnswer served = testing::HttpRequestTo(server.port(), "POST", "/", {}, "hi");
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, "hi");
  const std::string answer = slow.get();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 408")) << answer;
}

TEST(HttpServerTest, ABodyPastTheBoundIsRefusedUnread) {
  ShortLimitsServer server;
  // 1000 bytes is exactly the bound and still passes; 1001 is the first size refused.
  EXPECT_EQ(testing::HttpRequestTo(server.port(), "POST", "/", {}, std::string(1000, 'x')).status,
            200);
  EXPECT_EQ(testing::HttpRequestTo(server.port(), "POST", "/", {}, std::string(1001, 'x')).status,
            413);
}

TEST(HttpServerTest, BytesThatAreNoRequestAreRefused) {
  ShortLimitsServer server;
  const std::string answer = testing::SendRawTo(server.port(), "\x16\x03\x01 no HTTP\r\n\r\n");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << answer;
}

TEST(HttpServerTest, AnIdleKeptAliveConnectionIsClosedQuietly) {
  ShortLimitsServer server;
  // Without "Connection: close" the connection stays open after the reply, until the idle limit
  // ends it. A 408 written at that point would show up behind the 200.
  const std::string answer =
      testing::SendRawTo(server.port(), Head(server.port(), "Content-Length: 2\r\n\r\nhi"));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_EQ(answer.find("408"), std::string::npos) << answer;
}

// A client that waits to be asked for its body is asked, and served.
TEST(HttpServerTest, AClientThatExpectsToBeAskedForItsBodyIsAsked) {
  ShortLimitsServer server(5000ms);
  testing::RawConnection client(server.port());
  client.Send(Head(server.port(),
                   "Expect: 100-continue\r\nConnection: close\r\nContent-Length: 2\r\n\r\n"));
  EXPECT_EQ(client.ReadHead(), "HTTP/1.1 100 Continue\r\n\r\n");
  client.Send("hi");
  // The request asked for the connection to be closed, so reading to the end need not wait out the
  // idle limit.
  const std::string answer = client.ReadToEnd();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\nhi")) << answer;
}

// Past the connections served at once, none of them idle, one more is told so at once.
TEST(HttpServerTest, AConnectionPastTheBoundIsToldSo) {
  // The mutex guards both values below. All of them are declared before the server, so they
  // outlive the handler that refers to them.
  std::mutex mutex;
  std::condition_variable changed;
  int handling = 0;
  bool released = false;
  ShortLimitsServer server(5000ms, [&](const HttpRequest&) {
    std::unique_lock lock(mutex);
    ++handling;
    changed.notify_all();
    // Waiting gives up the mutex, which lets the second request enter the handler and raise the
    // count to 2.
    changed.wait(lock, [&] { return released; });
    return HttpReply{};
  });
  testing::RawConnection first(server.port());
  testing::RawConnection second(server.port());
  first.Send(Head(server.port(), "Content-Length: 0\r\n\r\n"));
  second.Send(Head(server.port(), "Content-Length: 0\r\n\r\n"));
  {
    // Both requests must be inside the handler before the third client connects; a connection
    // still idle could be closed to make room for it.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return handling == 2; }));
  }
  testing::RawConnection third(server.port());
  const std::string answer = third.ReadToEnd();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 503")) << answer;
  {
    const std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
}

// At the bound, the connection that has waited the longest for a request makes room.
TEST(HttpServerTest, AnIdleConnectionMakesRoomForANewOne) {
  // The long idle limit keeps the first connection from simply expiring, so its closing comes from
  // the need for room.
  ShortLimitsServer server(5000ms);
  testing::RawConnection first(server.port());
  testing::RawConnection second(server.port());
  const testing::HttpAnswer served = testing::HttpRequestTo(server.port(), "POST", "/", {}, "hi");
  EXPECT_EQ(served.status, 200);
  // The first was made first and has waited the longest: it is closed, unanswered.
  EXPECT_EQ(first.ReadToEnd(), "");
}

}  // namespace
}  // namespace kestrava
