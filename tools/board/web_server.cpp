#include "board/web_server.h"

#include <fcntl.h>
#include <libwebsockets.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/board_server.h"
#include "board/board_signals.h"
#include "board/web_files.h"
#include "pc/serial/keepalive.h"

namespace board {

namespace {

constexpr int kFailureExit = 1;
constexpr size_t kRelayChunk = 4096;
// Neither way's buffer grows past this; the side that fills it is not read
// meanwhile.
constexpr size_t kRelayLimit = 64 * 1024;
constexpr size_t kHeaderChars = 256;
constexpr lws_usec_t kMicrosPerMilli = 1000;
constexpr const char kNoNode[] = "\r\nThe board cannot take your call just now. Sorry.\r\n";
// Sent with every file: browsers take the content type as given, keep the
// page to its own files and connections, and ask again on each load.
constexpr const char kFileHeaders[] =
    "X-Content-Type-Options: nosniff\r\n"
    "Content-Security-Policy: default-src 'self'; style-src 'self' 'unsafe-inline'\r\n"
    "Cache-Control: no-cache\r\n";

// What an adopted descriptor is to the board.
enum class Watched { kTelnetListener, kWebListener, kSignals, kNode };

struct Watch {
  Watched kind;
};

// One browser's call: its WebSocket and the board's end of the socket pair
// to its node process, with what waits to go each way. It lives until both
// ends have closed.
struct Bridge : Watch {
  Bridge() : Watch{Watched::kNode} {}
  lws* ws = nullptr;
  lws* node = nullptr;
  std::string to_browser, to_node;
  bool node_ended = false;  // nothing more will come for the browser
};

// The WebSocket's own storage in lws: the bridge it belongs to.
struct WsSession {
  Bridge* bridge;
};

// A timer of the board's, with the way back to it.
struct Timer {
  lws_sorted_usec_list_t sul;  // first, so the timer is found from it
  class WebServer* server;
};

std::string header(lws* wsi, lws_token_indexes token) {
  char text[kHeaderChars];
  const int n = lws_hdr_copy(wsi, text, sizeof text, token);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

class WebServer {
 public:
  WebServer(const BoardOptions& options, CallLog& log) : options_(options), log_(log) {}
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  int run();
  static int callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);

 private:
  bool open(std::string* error);
  bool watch(int fd, Watch* what);
  void stop_nodes();
  static void on_stop_deadline(lws_sorted_usec_list_t* sul);

  int on_http(lws* wsi, const char* url);
  bool accepts_websocket(lws* wsi);
  void on_established(lws* wsi, WsSession* session);
  int on_browser_writable(Bridge* bridge);
  void on_browser_data(Bridge* bridge, const void* data, size_t len);
  void on_browser_closed(Bridge* bridge);
  int on_readable(lws* wsi, Watch* what);
  int on_node_readable(lws* wsi, Bridge* bridge);
  int on_node_writable(lws* wsi, Bridge* bridge);
  void on_node_closed(Bridge* bridge);
  void on_web_caller(int listener);
  void on_signals();
  bool start_bridge(Bridge* bridge);

  const BoardOptions& options_;
  CallLog& log_;
  NodeProcesses nodes_;
  lws_context* context_ = nullptr;
  lws_vhost* vhost_ = nullptr;
  bool stop_ = false;
  bool stop_deadline_passed_ = false;
  Watch telnet_listener_{Watched::kTelnetListener};
  Watch web_listener_{Watched::kWebListener};
  Watch signals_{Watched::kSignals};
  Timer stop_timer_{{}, this};
};

const lws_protocols kProtocols[] = {
    {kWebSocketProtocol, WebServer::callback, sizeof(WsSession), kRelayChunk, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

WebServer::~WebServer() {
  if (context_ != nullptr) lws_context_destroy(context_);
}

// The context with one vhost that listens nowhere: the board binds its own
// sockets (any address form, port 0) and hands lws each browser it accepts.
bool WebServer::open(std::string* error) {
  lws_set_log_level(LLL_ERR, nullptr);
  lws_context_creation_info info{};
  info.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
  info.user = this;
  context_ = lws_create_context(&info);
  if (context_ == nullptr) {
    *error = "cannot start the web server";
    return false;
  }
  lws_context_creation_info host{};
  host.port = CONTEXT_PORT_NO_LISTEN_SERVER;
  host.protocols = kProtocols;
  host.vhost_name = "karov";
  vhost_ = lws_create_vhost(context_, &host);
  if (vhost_ == nullptr) {
    *error = "cannot start the web server's host";
    return false;
  }
  return true;
}

// Has lws wake the board when `fd` is readable.
bool WebServer::watch(int fd, Watch* what) {
  lws_adopt_desc_t desc{};
  desc.vh = vhost_;
  desc.type = LWS_ADOPT_RAW_FILE_DESC;
  desc.fd.filefd = fd;
  desc.vh_prot_name = kWebSocketProtocol;
  desc.opaque = what;
  return lws_adopt_descriptor_vhost_via_info(&desc) != nullptr;
}

int WebServer::run() {
  std::string error;
  const int telnet = open_listener(options_.listen, &error);
  if (telnet < 0) {
    std::fprintf(stderr, "%s: %s\n", kBoardName, error.c_str());
    return kFailureExit;
  }
  const int web = open_listener(*options_.web, &error);
  if (web < 0) {
    ::close(telnet);
    std::fprintf(stderr, "%s: %s\n", kBoardName, error.c_str());
    return kFailureExit;
  }
  // First, so that a reader of standard error who has gone is no SIGPIPE.
  install_board_signals();
  std::fprintf(stderr, "%s: listening on %s with %d node%s\n", kBoardName,
               bound_address(telnet).c_str(), options_.nodes, options_.nodes == 1 ? "" : "s");
  std::fprintf(stderr, "%s: web page on http://%s/\n", kBoardName, bound_address(web).c_str());
  std::fflush(stderr);
  // lws closes what it watches when it ends; the signal pipe stays the board's.
  const int wake = ::fcntl(signal_wake_fd(), F_DUPFD_CLOEXEC, 0);
  if (!open(&error) || !watch(telnet, &telnet_listener_) || !watch(web, &web_listener_) ||
      !watch(wake, &signals_)) {
    std::fprintf(stderr, "%s: %s\n", kBoardName, error.empty() ? "cannot watch" : error.c_str());
    return kFailureExit;
  }
  while (!stop_) lws_service(context_, 0);
  stop_nodes();
  return 0;
}

// Tells every node to stop, relaying what they send their callers meanwhile,
// and kills the ones still there when the allowance is up.
void WebServer::stop_nodes() {
  for (pid_t pid : nodes_) ::kill(pid, SIGTERM);
  const lws_usec_t allowance = stop_allowance(options_).count() * kMicrosPerMilli;
  lws_sul_schedule(context_, 0, &stop_timer_.sul, on_stop_deadline, allowance);
  while (!nodes_.empty() && !stop_deadline_passed_) lws_service(context_, 0);
  for (pid_t pid : nodes_) ::kill(pid, SIGKILL);
  for (pid_t pid : nodes_) ::waitpid(pid, nullptr, 0);
  nodes_.clear();
}

void WebServer::on_stop_deadline(lws_sorted_usec_list_t* sul) {
  reinterpret_cast<Timer*>(sul)->server->stop_deadline_passed_ = true;
}

int WebServer::callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
  auto* self = static_cast<WebServer*>(lws_context_user(lws_get_context(wsi)));
  auto* session = static_cast<WsSession*>(user);
  auto* what = static_cast<Watch*>(lws_get_opaque_user_data(wsi));
  switch (reason) {
    case LWS_CALLBACK_HTTP:
      return self->on_http(wsi, static_cast<const char*>(in));
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
      return self->accepts_websocket(wsi) ? 0 : 1;
    case LWS_CALLBACK_ESTABLISHED:
      self->on_established(wsi, session);
      return 0;
    case LWS_CALLBACK_SERVER_WRITEABLE:
      return session->bridge ? self->on_browser_writable(session->bridge) : -1;
    case LWS_CALLBACK_RECEIVE:
      if (session->bridge) self->on_browser_data(session->bridge, in, len);
      return 0;
    case LWS_CALLBACK_CLOSED:
      if (session->bridge) self->on_browser_closed(session->bridge);
      session->bridge = nullptr;
      return 0;
    case LWS_CALLBACK_RAW_RX_FILE:
      return what ? self->on_readable(wsi, what) : 0;
    case LWS_CALLBACK_RAW_WRITEABLE_FILE:
      if (what && what->kind == Watched::kNode)
        return self->on_node_writable(wsi, static_cast<Bridge*>(what));
      return 0;
    case LWS_CALLBACK_RAW_CLOSE_FILE:
      if (what && what->kind == Watched::kNode) {
        lws_set_opaque_user_data(wsi, nullptr);
        self->on_node_closed(static_cast<Bridge*>(what));
      }
      return 0;
    default:
      return lws_callback_http_dummy(wsi, reason, user, in, len);
  }
}

// Serves the page's files to GET and nothing else.
int WebServer::on_http(lws* wsi, const char* url) {
  const bool get = lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) > 0;
  const WebFile* file = get && url ? find_web_file(url) : nullptr;
  if (file == nullptr) {
    const unsigned status = get ? HTTP_STATUS_NOT_FOUND : HTTP_STATUS_METHOD_NOT_ALLOWED;
    if (lws_return_http_status(wsi, status, nullptr) != 0) return -1;
    return lws_http_transaction_completed(wsi) ? -1 : 0;
  }
  const std::string path = options_.web_dir + "/" + std::string(file->name);
  const std::string type(file->content_type);
  const int n = lws_serve_http_file(wsi, path.c_str(), type.c_str(), kFileHeaders,
                                    static_cast<int>(sizeof kFileHeaders - 1));
  if (n < 0 || (n > 0 && lws_http_transaction_completed(wsi))) return -1;
  return 0;
}

// A WebSocket is for the node path, from the page itself.
bool WebServer::accepts_websocket(lws* wsi) {
  return header(wsi, WSI_TOKEN_GET_URI) == kWebSocketPath &&
         origin_is_page(header(wsi, WSI_TOKEN_ORIGIN), header(wsi, WSI_TOKEN_HOST));
}

// A browser calls: it gets a node process of its own while nodes are free,
// else it hears that all are busy.
void WebServer::on_established(lws* wsi, WsSession* session) {
  auto* bridge = new Bridge;
  bridge->ws = wsi;
  session->bridge = bridge;
  reap_nodes(nodes_);
  if (static_cast<int>(nodes_.size()) >= most_node_processes(options_)) {
    bridge->to_browser = kAllNodesBusy;
    log_.line("all nodes busy: a caller was turned away");
  } else if (!start_bridge(bridge)) {
    bridge->to_browser = kNoNode;
  }
  if (bridge->node == nullptr) bridge->node_ended = true;
  lws_callback_on_writable(wsi);
}

// Starts the node on one end of a socket pair and watches the other end.
bool WebServer::start_bridge(Bridge* bridge) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
    log_.line(std::string("cannot serve a caller: socketpair: ") + std::strerror(errno));
    return false;
  }
  const pid_t pid = start_node(pair[1], options_, log_, CallerWire::kPlain);
  ::close(pair[1]);
  if (pid < 0) {
    log_.line(std::string("cannot serve a caller: fork: ") + std::strerror(errno));
    ::close(pair[0]);
    return false;
  }
  nodes_.insert(pid);
  lws_adopt_desc_t desc{};
  desc.vh = vhost_;
  desc.type = LWS_ADOPT_RAW_FILE_DESC;
  desc.fd.filefd = pair[0];
  desc.vh_prot_name = kWebSocketProtocol;
  desc.opaque = bridge;
  // When lws cannot take it, it closes the board's end: the node then sees
  // its caller gone and ends by itself.
  bridge->node = lws_adopt_descriptor_vhost_via_info(&desc);
  return bridge->node != nullptr;
}

// Sends the browser the next piece of the node's stream, or closes the
// WebSocket once the node has ended and everything is out.
int WebServer::on_browser_writable(Bridge* bridge) {
  if (bridge->to_browser.empty()) {
    if (!bridge->node_ended) return 0;
    lws_close_reason(bridge->ws, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
    return -1;
  }
  const size_t n = std::min(bridge->to_browser.size(), kRelayChunk);
  std::vector<unsigned char> frame(LWS_PRE + n);
  std::memcpy(frame.data() + LWS_PRE, bridge->to_browser.data(), n);
  if (lws_write(bridge->ws, frame.data() + LWS_PRE, n, LWS_WRITE_BINARY) < static_cast<int>(n)) {
    return -1;
  }
  bridge->to_browser.erase(0, n);
  if (bridge->node && bridge->to_browser.size() < kRelayLimit) {
    lws_rx_flow_control(bridge->node, 1);
  }
  if (!bridge->to_browser.empty() || bridge->node_ended) lws_callback_on_writable(bridge->ws);
  return 0;
}

// The keys the browser's terminal gives go to the node as they are.
void WebServer::on_browser_data(Bridge* bridge, const void* data, size_t len) {
  if (bridge->node == nullptr) return;
  bridge->to_node.append(static_cast<const char*>(data), len);
  lws_callback_on_writable(bridge->node);
  if (bridge->to_node.size() >= kRelayLimit) lws_rx_flow_control(bridge->ws, 0);
}

// The browser left: the node's line is shut, which the node takes as a
// hang-up; the bridge goes when the node's end has closed too.
void WebServer::on_browser_closed(Bridge* bridge) {
  bridge->ws = nullptr;
  if (bridge->node == nullptr) {
    delete bridge;
    return;
  }
  ::shutdown(lws_get_socket_fd(bridge->node), SHUT_RDWR);
  lws_callback_on_writable(bridge->node);
}

int WebServer::on_readable(lws* wsi, Watch* what) {
  switch (what->kind) {
    case Watched::kTelnetListener:
      reap_nodes(nodes_);  // a node that just ended frees its place before the count
      accept_callers(lws_get_socket_fd(wsi), options_, log_, nodes_);
      return 0;
    case Watched::kWebListener:
      on_web_caller(lws_get_socket_fd(wsi));
      return 0;
    case Watched::kSignals:
      on_signals();
      return 0;
    case Watched::kNode:
      return on_node_readable(wsi, static_cast<Bridge*>(what));
  }
  return 0;
}

// Hands every browser waiting on the listener to lws.
void WebServer::on_web_caller(int listener) {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    (void)pc::enable_keepalive(fd);
    if (lws_adopt_socket_vhost(vhost_, fd) == nullptr) log_.line("cannot take a web caller");
  }
}

void WebServer::on_signals() {
  const SignalEvents events = take_signal_events();
  if (events.child_ended) reap_nodes(nodes_);
  if (events.stop) stop_ = true;
}

// The node's stream goes on to the browser; at its end the node's side of
// the bridge closes.
int WebServer::on_node_readable(lws* wsi, Bridge* bridge) {
  char buf[kRelayChunk];
  const ssize_t n = ::read(lws_get_socket_fd(wsi), buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  if (n <= 0) return -1;
  if (bridge->ws == nullptr) return 0;
  bridge->to_browser.append(buf, static_cast<size_t>(n));
  lws_callback_on_writable(bridge->ws);
  if (bridge->to_browser.size() >= kRelayLimit) lws_rx_flow_control(wsi, 0);
  return 0;
}

int WebServer::on_node_writable(lws* wsi, Bridge* bridge) {
  if (bridge->ws == nullptr) return -1;
  if (bridge->to_node.empty()) return 0;
  const ssize_t n =
      ::send(lws_get_socket_fd(wsi), bridge->to_node.data(), bridge->to_node.size(), MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    lws_callback_on_writable(wsi);
    return 0;
  }
  if (n < 0) return -1;
  bridge->to_node.erase(0, static_cast<size_t>(n));
  if (!bridge->to_node.empty()) lws_callback_on_writable(wsi);
  if (bridge->to_node.size() < kRelayLimit) lws_rx_flow_control(bridge->ws, 1);
  return 0;
}

void WebServer::on_node_closed(Bridge* bridge) {
  bridge->node = nullptr;
  bridge->node_ended = true;
  if (bridge->ws == nullptr) {
    delete bridge;
    return;
  }
  lws_callback_on_writable(bridge->ws);
}

}  // namespace

int serve_web(const BoardOptions& options, CallLog& log) {
  WebServer server(options, log);
  return server.run();
}

}  // namespace board
