#include "board/web_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/board_server.h"
#include "board/board_signals.h"
#include "board/http_request.h"
#include "board/web_files.h"
#include "board/web_hosts.h"
#include "board/websocket.h"
#include "pc/serial/keepalive.h"

namespace board {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFailureExit = 1;
constexpr size_t kReadChunk = 16 * 1024;
// A node's stream goes to the browser in frames of at most this much.
constexpr size_t kFrameChunk = 4096;
// Neither way's buffer grows past this; the side that fills it is not read
// meanwhile.
constexpr size_t kRelayLimit = 64 * 1024;
// A browser has this long to send a request's head, on a new connection or
// after the last answer.
constexpr std::chrono::seconds kHeadTimeLimit{10};
// Once the board has said its last, the browser has this long to take it
// and this long again to close its side.
constexpr std::chrono::seconds kLastWordsLimit{10};
constexpr std::chrono::seconds kCloseAnswerLimit{2};
// Browsers the page serves at once. Beyond them a new one takes the place
// of the one that has waited longest without a whole request, so idle
// connections cannot shut the page. When taking one fails for want of
// descriptors, the listener rests a while.
constexpr size_t kMostWebConnections = 256;
constexpr std::chrono::milliseconds kAcceptRest{100};
constexpr int kLongestWaitMs = 1000;

constexpr const char kNoNode[] = "\r\nThe board cannot take your call just now. Sorry.\r\n";
// Sent with every file: browsers take the content type as given, keep the
// page to its own files and connections, and ask again on each load.
constexpr const char kFileHeaders[] =
    "X-Content-Type-Options: nosniff\r\n"
    "Content-Security-Policy: default-src 'self'; style-src 'self' 'unsafe-inline'\r\n"
    "Cache-Control: no-cache\r\n";

int millis_until(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(std::min<long long>(left, kLongestWaitMs)) : 0;
}

bool would_block(int err) {
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// One browser's connection: requests one at a time, a file on its way, or a
// WebSocket relayed to a node process through a socket pair, on which the
// node sees a plain byte stream.
struct WebConnection {
  enum class Phase {
    kRequest,  // reading a request's head
    kFile,     // sending a file
    kSocket,   // a WebSocket to a node
    kClosing,  // the last words are going out
  };

  explicit WebConnection(int browser_fd) : fd(browser_fd) {}

  int fd;
  Phase phase = Phase::kRequest;
  std::string in;   // the browser's bytes not yet used
  std::string out;  // bytes for the browser
  Clock::time_point deadline = Clock::now() + kHeadTimeLimit;
  bool last_answer = false;  // the connection closes once `out` is sent
  bool write_shut = false;   // closing: the board's side is shut
  bool done = false;         // to be dropped after this pass
  int file_fd = -1;
  WebSocketReader reader;
  int node_fd = -1;  // the board's end of the node's socket pair
  std::string to_node;
};

// What a slot of the poll list watches.
enum class Watched { kTelnetListener, kWebListener, kSignals, kBrowser, kNode };

struct Slot {
  Watched kind;
  WebConnection* connection = nullptr;
};

class WebServer {
 public:
  WebServer(const BoardOptions& options, CallLog& log) : options_(options), log_(log) {}
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  int run();

 private:
  void poll_once(bool accepting);
  void watch(std::vector<pollfd>& fds, std::vector<Slot>& slots, bool accepting);
  Clock::time_point next_deadline() const;
  void on_signals();
  void stop_nodes();
  void accept_browsers();
  size_t live_connections() const;
  WebConnection* longest_waiting();
  void check_deadline(WebConnection& c);

  void on_browser(WebConnection& c, short events);
  void read_browser(WebConnection& c);
  void write_browser(WebConnection& c);
  void answer_requests(WebConnection& c);
  void answer(WebConnection& c, const HttpRequest& request);
  void respond(WebConnection& c, const std::string& status, const std::string& headers = "");
  void serve_file(WebConnection& c, const WebFile& file);
  void refill_file(WebConnection& c);
  void open_websocket(WebConnection& c, const HttpRequest& request);
  std::string websocket_refusal(const HttpRequest& request) const;
  void start_node_for(WebConnection& c);
  void take_frames(WebConnection& c, std::string_view wire);
  void say_last(WebConnection& c, const std::string& text, uint16_t code);

  void on_node(WebConnection& c, short events);
  void end_node(WebConnection& c);
  void drop(WebConnection& c);

  const BoardOptions& options_;
  CallLog& log_;
  int telnet_ = -1;
  int web_ = -1;
  BoardHosts hosts_;
  NodeProcesses nodes_;
  std::vector<std::unique_ptr<WebConnection>> connections_;
  Clock::time_point accept_rest_until_{};
  bool stop_ = false;
};

WebServer::~WebServer() {
  for (auto& c : connections_) drop(*c);
  if (telnet_ >= 0) ::close(telnet_);
  if (web_ >= 0) ::close(web_);
}

int WebServer::run() {
  std::string error;
  telnet_ = open_listener(options_.listen, &error);
  if (telnet_ >= 0) web_ = open_listener(*options_.web, &error);
  if (telnet_ < 0 || web_ < 0) {
    std::fprintf(stderr, "%s: %s\n", kBoardName, error.c_str());
    return kFailureExit;
  }
  // First, so that a reader of standard error who has gone is no SIGPIPE.
  install_board_signals();
  hosts_ = board_hosts(options_.web->host, web_);
  std::fprintf(stderr, "%s: listening on %s with %d node%s\n", kBoardName,
               bound_address(telnet_).c_str(), options_.nodes, options_.nodes == 1 ? "" : "s");
  std::fprintf(stderr, "%s: web page on http://%s/\n", kBoardName, bound_address(web_).c_str());
  std::fflush(stderr);
  while (!stop_) poll_once(true);
  stop_nodes();
  // The callers' last words still go out, for a short while.
  const auto deadline = Clock::now() + kCloseAnswerLimit;
  while (Clock::now() < deadline && std::any_of(connections_.begin(), connections_.end(),
                                                [](const auto& c) { return !c->out.empty(); }))
    poll_once(false);
  return 0;
}

// Tells every node to stop, relaying what they send their callers meanwhile,
// and kills the ones still there when the allowance is up.
void WebServer::stop_nodes() {
  for (pid_t pid : nodes_) ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + stop_allowance(options_);
  while (!nodes_.empty() && Clock::now() < deadline) poll_once(false);
  for (pid_t pid : nodes_) ::kill(pid, SIGKILL);
  for (pid_t pid : nodes_) ::waitpid(pid, nullptr, 0);
  nodes_.clear();
}

// One wait for whatever is due, and the work it brought.
void WebServer::poll_once(bool accepting) {
  std::vector<pollfd> fds;
  std::vector<Slot> slots;
  watch(fds, slots, accepting);
  const int ready = ::poll(fds.data(), fds.size(), millis_until(next_deadline()));
  for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
    const short got = fds[i].revents;
    if (got == 0) continue;
    switch (slots[i].kind) {
      case Watched::kTelnetListener:
        reap_nodes(nodes_);  // a node that just ended frees its place before the count
        accept_callers(telnet_, options_, log_, nodes_);
        break;
      case Watched::kWebListener:
        accept_browsers();
        break;
      case Watched::kSignals:
        on_signals();
        break;
      case Watched::kBrowser:
        if (!slots[i].connection->done) on_browser(*slots[i].connection, got);
        break;
      case Watched::kNode:
        if (!slots[i].connection->done) on_node(*slots[i].connection, got);
        break;
    }
  }
  for (auto& c : connections_) check_deadline(*c);
  std::erase_if(connections_, [](const std::unique_ptr<WebConnection>& c) { return c->done; });
}

void WebServer::watch(std::vector<pollfd>& fds, std::vector<Slot>& slots, bool accepting) {
  auto add = [&](int fd, short events, Watched kind, WebConnection* c = nullptr) {
    fds.push_back({fd, events, 0});
    slots.push_back({kind, c});
  };
  add(signal_wake_fd(), POLLIN, Watched::kSignals);
  if (accepting) {
    add(telnet_, POLLIN, Watched::kTelnetListener);
    const bool room = live_connections() < kMostWebConnections || longest_waiting() != nullptr;
    if (room && Clock::now() >= accept_rest_until_) add(web_, POLLIN, Watched::kWebListener);
  }
  for (auto& c : connections_) {
    short events = c->out.empty() ? 0 : POLLOUT;
    // A browser is not read while what it has to take backs up, so answers
    // to what it sends (pongs) cannot pile up either.
    const bool reading = c->phase == WebConnection::Phase::kSocket
                             ? c->to_node.size() < kRelayLimit && c->out.size() < kRelayLimit
                             : c->out.empty() && c->phase != WebConnection::Phase::kFile;
    if (reading) events |= POLLIN;
    add(c->fd, events, Watched::kBrowser, c.get());
    if (c->node_fd < 0) continue;
    short node_events = c->out.size() < kRelayLimit ? POLLIN : 0;
    if (!c->to_node.empty()) node_events |= POLLOUT;
    add(c->node_fd, node_events, Watched::kNode, c.get());
  }
}

Clock::time_point WebServer::next_deadline() const {
  Clock::time_point next = Clock::now() + std::chrono::milliseconds(kLongestWaitMs);
  if (accept_rest_until_ > Clock::now()) next = std::min(next, accept_rest_until_);
  for (const auto& c : connections_) {
    if (c->phase != WebConnection::Phase::kSocket) next = std::min(next, c->deadline);
  }
  return next;
}

void WebServer::on_signals() {
  const SignalEvents events = take_signal_events();
  if (events.child_ended) reap_nodes(nodes_);
  if (events.stop) stop_ = true;
}

// Takes every browser waiting on the listener, making room as it must.
void WebServer::accept_browsers() {
  for (;;) {
    if (live_connections() >= kMostWebConnections) {
      WebConnection* oldest = longest_waiting();
      if (oldest == nullptr) return;
      drop(*oldest);
    }
    const int fd = ::accept4(web_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        accept_rest_until_ = Clock::now() + kAcceptRest;
      return;
    }
    (void)pc::enable_keepalive(fd);
    connections_.push_back(std::make_unique<WebConnection>(fd));
  }
}

size_t WebServer::live_connections() const {
  return static_cast<size_t>(std::count_if(connections_.begin(), connections_.end(),
                                           [](const auto& c) { return !c->done; }));
}

// The connection taken longest ago that is still waiting for a request.
WebConnection* WebServer::longest_waiting() {
  for (auto& c : connections_) {
    if (!c->done && c->phase == WebConnection::Phase::kRequest && c->out.empty()) return c.get();
  }
  return nullptr;
}

// A browser that sends no request in time, or does not take the board's
// last words, is let go.
void WebServer::check_deadline(WebConnection& c) {
  if (c.done || c.phase == WebConnection::Phase::kSocket || Clock::now() < c.deadline) return;
  drop(c);
}

// --- the browser's side

void WebServer::on_browser(WebConnection& c, short events) {
  if (events & POLLOUT) write_browser(c);
  if (!c.done && (events & (POLLIN | POLLHUP | POLLERR))) read_browser(c);
}

void WebServer::read_browser(WebConnection& c) {
  char buf[kReadChunk];
  const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
  if (n < 0 && would_block(errno)) return;
  if (n <= 0) {
    drop(c);  // the browser left (or failed)
    return;
  }
  const std::string_view got(buf, static_cast<size_t>(n));
  switch (c.phase) {
    case WebConnection::Phase::kRequest:
      c.in.append(got);
      answer_requests(c);
      break;
    case WebConnection::Phase::kSocket:
      take_frames(c, got);
      break;
    default:  // closing: what the browser still sends is not read
      break;
  }
}

void WebServer::write_browser(WebConnection& c) {
  const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
  if (n < 0 && would_block(errno)) return;
  if (n < 0) {
    drop(c);
    return;
  }
  c.out.erase(0, static_cast<size_t>(n));
  if (c.phase == WebConnection::Phase::kFile) {
    c.deadline = Clock::now() + kHeadTimeLimit;  // a slow browser still taking the file stays
    refill_file(c);
  }
  if (!c.out.empty()) return;
  if (c.phase == WebConnection::Phase::kClosing && !c.write_shut) {
    ::shutdown(c.fd, SHUT_WR);
    c.write_shut = true;
    c.deadline = std::min(c.deadline, Clock::now() + kCloseAnswerLimit);
  } else if (c.phase == WebConnection::Phase::kRequest && c.last_answer) {
    drop(c);
  } else if (c.phase == WebConnection::Phase::kRequest) {
    answer_requests(c);  // one that came while the last answer went out
  }
}

// Answers the requests whose heads are whole, one at a time: the next waits
// until the last answer is out.
void WebServer::answer_requests(WebConnection& c) {
  if (c.phase != WebConnection::Phase::kRequest || !c.out.empty() || c.last_answer) return;
  const HeadParse head = parse_http_head(c.in);
  switch (head.status) {
    case HeadStatus::kIncomplete:
      return;
    case HeadStatus::kTooLarge:
      c.last_answer = true;
      respond(c, "431 Request Header Fields Too Large");
      return;
    case HeadStatus::kMalformed:
      c.last_answer = true;
      respond(c, "400 Bad Request");
      return;
    case HeadStatus::kComplete:
      c.in.erase(0, head.length);
      answer(c, head.request);
      return;
  }
}

// The page's files for GET; a WebSocket on the node's path. The board reads
// no bodies, so a request with one is the connection's last.
void WebServer::answer(WebConnection& c, const HttpRequest& request) {
  c.last_answer = !request.keep_alive() || request.has_body();
  if (request.method != "GET") {
    respond(c, "405 Method Not Allowed", "Allow: GET\r\n");
    return;
  }
  if (request.has_body()) {
    respond(c, "400 Bad Request");
    return;
  }
  if (request.path() == kWebSocketPath) {
    open_websocket(c, request);
    return;
  }
  const WebFile* file = find_web_file(request.path());
  if (file == nullptr) {
    respond(c, "404 Not Found");
    return;
  }
  serve_file(c, *file);
}

// An answer without a body.
void WebServer::respond(WebConnection& c, const std::string& status, const std::string& headers) {
  c.out += "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: 0\r\n";
  if (c.last_answer) c.out += "Connection: close\r\n";
  c.out += "\r\n";
  c.deadline = Clock::now() + kHeadTimeLimit;
}

void WebServer::serve_file(WebConnection& c, const WebFile& file) {
  const std::string path = options_.web_dir + "/" + std::string(file.name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    respond(c, "404 Not Found");
    return;
  }
  c.out += "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(file.content_type) +
           "\r\nContent-Length: " + std::to_string(st.st_size) + "\r\n" + kFileHeaders;
  if (c.last_answer) c.out += "Connection: close\r\n";
  c.out += "\r\n";
  c.file_fd = fd;
  c.phase = WebConnection::Phase::kFile;
  refill_file(c);
}

// Keeps a file's next piece waiting while the browser takes the last; at its
// end the connection takes its next request.
void WebServer::refill_file(WebConnection& c) {
  while (c.file_fd >= 0 && c.out.size() < kReadChunk) {
    char buf[kReadChunk];
    const ssize_t n = ::read(c.file_fd, buf, sizeof buf);
    if (n > 0) {
      c.out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    ::close(c.file_fd);
    c.file_fd = -1;
    c.phase = WebConnection::Phase::kRequest;
    c.deadline = Clock::now() + kHeadTimeLimit;
    if (n < 0) c.last_answer = true;  // the length sent no longer holds
  }
}

// Why a WebSocket request is refused, as the status to answer; empty when it
// is taken. It must name the board as its host and, from a browser, come
// from the board's own page.
std::string WebServer::websocket_refusal(const HttpRequest& request) const {
  if (request.version != "HTTP/1.1" || !request.field_has_token("upgrade", "websocket") ||
      !request.field_has_token("connection", "upgrade"))
    return "400 Bad Request";
  const std::optional<std::string> host = request.field("host");
  if (!host || !host_names_board(*host, hosts_)) return "403 Forbidden";
  const std::optional<std::string> origin = request.field("origin");
  if (origin && !origin_is_page(*origin, *host)) return "403 Forbidden";
  if (request.field("sec-websocket-version") != "13") return "426 Upgrade Required";
  const std::optional<std::string> key = request.field("sec-websocket-key");
  if (!key || !websocket_key_valid(*key)) return "400 Bad Request";
  const std::optional<std::string> protocols = request.field("sec-websocket-protocol");
  if (protocols && !request.field_has_token("sec-websocket-protocol", kWebSocketProtocol))
    return "400 Bad Request";
  return "";
}

void WebServer::open_websocket(WebConnection& c, const HttpRequest& request) {
  const std::string refusal = websocket_refusal(request);
  if (!refusal.empty()) {
    c.last_answer = true;
    respond(c, refusal, refusal.starts_with("426") ? "Sec-WebSocket-Version: 13\r\n" : "");
    return;
  }
  c.out +=
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      websocket_accept(*request.field("sec-websocket-key")) + "\r\n";
  if (request.field("sec-websocket-protocol"))
    c.out += "Sec-WebSocket-Protocol: " + std::string(kWebSocketProtocol) + "\r\n";
  c.out += "\r\n";
  c.phase = WebConnection::Phase::kSocket;
  start_node_for(c);
  std::string early;
  early.swap(c.in);  // frames the browser sent right behind its request
  if (c.phase == WebConnection::Phase::kSocket && !early.empty()) take_frames(c, early);
}

// The browser's call gets a node process of its own while the board runs
// fewer than it may; else it hears that all nodes are busy.
void WebServer::start_node_for(WebConnection& c) {
  if (stop_) {
    say_last(c, kNoNode, kCloseNormal);  // the board is on its way down
    return;
  }
  reap_nodes(nodes_);
  if (static_cast<int>(nodes_.size()) >= most_node_processes(options_)) {
    log_.line("all nodes busy: a caller was turned away");
    say_last(c, kAllNodesBusy, kCloseNormal);
    return;
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    log_.line(std::string("cannot serve a caller: socketpair: ") + std::strerror(errno));
    say_last(c, kNoNode, kCloseNormal);
    return;
  }
  const pid_t pid = start_node(pair[1], options_, log_, CallerWire::kPlain);
  ::close(pair[1]);
  if (pid < 0) {
    log_.line(std::string("cannot serve a caller: fork: ") + std::strerror(errno));
    ::close(pair[0]);
    say_last(c, kNoNode, kCloseNormal);
    return;
  }
  nodes_.insert(pid);
  set_nonblocking(pair[0]);
  c.node_fd = pair[0];
}

// The keys the browser's terminal gives go to the node as they are. When the
// browser closes, or breaks the protocol, the node's line is shut, which the
// node takes as a hang-up.
void WebServer::take_frames(WebConnection& c, std::string_view wire) {
  std::string replies;
  const bool open = c.reader.decode(wire, c.to_node, replies);
  c.out += replies;
  if (open) return;
  end_node(c);
  c.phase = WebConnection::Phase::kClosing;
  c.deadline = Clock::now() + kLastWordsLimit;
}

// Text for the browser, then a close frame: the call ends here.
void WebServer::say_last(WebConnection& c, const std::string& text, uint16_t code) {
  for (size_t at = 0; at < text.size(); at += kFrameChunk)
    c.out += websocket_binary_frame(std::string_view(text).substr(at, kFrameChunk));
  c.out += websocket_close_frame(code);
  end_node(c);
  c.phase = WebConnection::Phase::kClosing;
  c.deadline = Clock::now() + kLastWordsLimit;
}

// --- the node's side

// The node's stream goes on to the browser in binary frames; at its end the
// browser hears the call is over.
void WebServer::on_node(WebConnection& c, short events) {
  if (c.node_fd < 0) return;  // shut earlier in this pass
  if ((events & POLLOUT) && !c.to_node.empty()) {
    const ssize_t n = ::send(c.node_fd, c.to_node.data(), c.to_node.size(), MSG_NOSIGNAL);
    if (n > 0) c.to_node.erase(0, static_cast<size_t>(n));
    if (n < 0 && !would_block(errno)) c.to_node.clear();  // the node is gone; its end tells
  }
  if (!(events & (POLLIN | POLLHUP | POLLERR))) return;
  char buf[kFrameChunk];
  const ssize_t n = ::read(c.node_fd, buf, sizeof buf);
  if (n < 0 && would_block(errno)) return;
  if (n > 0) {
    c.out += websocket_binary_frame(std::string_view(buf, static_cast<size_t>(n)));
    return;
  }
  say_last(c, "", kCloseNormal);
}

// The node's line is shut and let go: the node sees its caller gone and
// ends by itself.
void WebServer::end_node(WebConnection& c) {
  if (c.node_fd < 0) return;
  ::shutdown(c.node_fd, SHUT_RDWR);
  ::close(c.node_fd);
  c.node_fd = -1;
  c.to_node.clear();
}

void WebServer::drop(WebConnection& c) {
  if (c.done) return;
  end_node(c);
  if (c.file_fd >= 0) ::close(c.file_fd);
  c.file_fd = -1;
  ::close(c.fd);
  c.done = true;
}

}  // namespace

int serve_web(const BoardOptions& options, CallLog& log) {
  WebServer server(options, log);
  return server.run();
}

}  // namespace board
