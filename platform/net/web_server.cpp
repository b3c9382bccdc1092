// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/web_server.h"

#include <arpa/inet.h>
#include <libwebsockets.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "platform/net/address.h"
#include "platform/net/refusal_log.h"
#include "platform/net/token_bucket.h"

namespace platform::net {

std::string_view InstalledPageDir() { return WORM_PAGE_DIR; }

const PageFile* FindPageFile(std::string_view path) {
  for (const PageFile& file : kPageFiles) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

namespace {

using Clock = std::chrono::steady_clock;

// Sent with every file: a browser never guesses another type than the one
// given, and always asks again, so that a new build of the page is seen.
constexpr std::string_view kFileHeaders =
    "x-content-type-options: nosniff\x0d\x0a"
    "cache-control: no-cache\x0d\x0a";

// "127.0.0.1:50123" for IPv4 and IPv4 on IPv6 alike, "[::1]:50123" else.
std::string AddressName(const sockaddr_storage& address) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address.ss_family == AF_INET) {
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &in4.sin_addr, text.data(), text.size());
    return std::string(text.data()) + ":" + std::to_string(ntohs(in4.sin_port));
  }
  if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    const std::string port = std::to_string(ntohs(in6.sin6_port));
    if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
      inet_ntop(AF_INET, &in6.sin6_addr.s6_addr[12], text.data(), text.size());
      return std::string(text.data()) + ":" + port;
    }
    inet_ntop(AF_INET6, &in6.sin6_addr, text.data(), text.size());
    return "[" + std::string(text.data()) + "]:" + port;
  }
  return "?";
}

// Descriptors besides the connections': the listening sockets, lws's own,
// the host's UDP socket and files.
constexpr std::size_t kSpareDescriptors = 128;

// The connections this process can hold, asking the system for as many
// descriptors as `wanted` takes when it gives fewer (a service's unit may
// give more from the start).
std::size_t ConnectionsThereCanBe(std::size_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::min<std::size_t>(wanted, 64);
  const rlim_t needed = wanted + kSpareDescriptors;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) return wanted;
  return limit.rlim_cur > 2 * kSpareDescriptors ? limit.rlim_cur - kSpareDescriptors : 64;
}

// Whether `origin` ("http://127.0.0.1:7744") is the page of the server a
// request with `host` ("127.0.0.1:7744") reached: the host's own page.
bool SameSite(std::string_view origin, std::string_view host) {
  if (host.empty()) return false;
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (origin.size() == scheme.size() + host.size() &&
        strncasecmp(origin.data(), scheme.data(), scheme.size()) == 0 &&
        strncasecmp(origin.data() + scheme.size(), host.data(), host.size()) == 0) {
      return true;
    }
  }
  return false;
}

std::string PeerAddress(lws* wsi) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (getpeername(lws_get_socket_fd(wsi), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return "?";
  }
  return AddressName(address);
}

class LwsServer final : public WebServer {
 public:
  explicit LwsServer(const WebServerSettings& settings) : settings_(settings) {
    if (settings_.refusals != nullptr) refusals_.emplace(*settings_.refusals);
  }

  ~LwsServer() override {
    if (context_) lws_context_destroy(context_);
    if (refusals_) refusals_->TellAll();
  }

  bool Listen(std::string& error) {
    lws_set_log_level(0, nullptr);
    WebLimits& limits = settings_.limits;
    limits.max_connections = ConnectionsThereCanBe(limits.max_connections);
    protocols_[0] = {"worm", &LwsServer::Callback, 0, settings_.limits.max_message, 0, nullptr, 0};
    protocols_[1] = {nullptr, nullptr, 0, 0, 0, nullptr, 0};
    const auto silence = static_cast<std::uint16_t>(
        std::clamp<std::int64_t>(settings_.limits.silence.count(), 2, 3600));
    retry_.secs_since_valid_ping = static_cast<std::uint16_t>(silence / 2);
    retry_.secs_since_valid_hangup = silence;

    lws_context_creation_info info{};
    info.port = settings_.port;
    info.iface = settings_.address.empty() ? nullptr : settings_.address.c_str();
    info.protocols = protocols_.data();
    info.user = this;
    info.options = LWS_SERVER_OPTION_VALIDATE_UTF8;
    const auto patience = static_cast<unsigned>(limits.request_patience.count());
    info.timeout_secs = patience;
    info.timeout_secs_ah_idle = patience;
    info.keepalive_timeout = static_cast<int>(patience);
    info.retry_and_idle_policy = &retry_;
    // One header block per connection there may be, of a size that any
    // browser's request fits in, and a large file sent in few pieces. The
    // descriptors are the process's (lws looks them up by number); how many
    // connections there are is counted here.
    info.max_http_header_pool =
        static_cast<unsigned short>(std::min<std::size_t>(limits.max_connections + 16, 0xFFFF));
    info.max_http_header_data = 4096;
    info.pt_serv_buf_size = 16 * 1024;
    context_ = lws_create_context(&info);
    if (!context_) {
      error = "cannot serve TCP port " + std::to_string(settings_.port) +
              " (is another program using it?)";
      return false;
    }
    lws_vhost* vhost = lws_get_vhost_by_name(context_, "default");
    const int port = vhost ? lws_get_vhost_listen_port(vhost) : -1;
    if (port <= 0) {
      error = "cannot serve TCP port " + std::to_string(settings_.port);
      return false;
    }
    port_ = static_cast<std::uint16_t>(port);
    return true;
  }

  [[nodiscard]] std::uint16_t port() const override { return port_; }

  void Service(std::chrono::microseconds budget, std::size_t max_events,
               std::vector<WebEvent>& events) override {
    const Clock::time_point until = Clock::now() + budget;
    const Clock::time_point now = Clock::now();
    for (auto& [wsi, connection] : connections_) {
      connection.received_this_look = 0;
      if (connection.Idle() && !connection.dropped &&
          now - connection.waiting_since > settings_.limits.request_head) {
        Refused(connection.address, "its request did not come whole in time", now);
        Drop(connection);
      }
    }
    if (refusals_ && now - told_ >= std::chrono::seconds(1)) {
      refusals_->Tell(now);
      told_ = now;
    }
    // Each round answers whatever is ready on every socket; another follows
    // while the last did something and there is time and room for more.
    // A file on its way goes on in pieces that lws sends by itself, with no
    // callback: while one is, the rounds go on until the budget is spent.
    do {
      activity_ = 0;
      lws_service(context_, -1);
    } while ((activity_ > 0 || Sending()) && pending_.size() < max_events && Clock::now() < until);
    while (!pending_.empty() && max_events-- > 0) {
      events.push_back(std::move(pending_.front()));
      pending_.pop_front();
    }
  }

  bool Send(PeerId peer, std::span<const std::uint8_t> bytes) override {
    Connection* connection = Find(peer);
    if (!connection || connection->closing) return false;
    if (bytes.size() > settings_.limits.max_message ||
        connection->queued + bytes.size() > settings_.limits.max_queued) {
      Kill(*connection);
      return false;
    }
    connection->out.emplace_back(bytes.begin(), bytes.end());
    connection->queued += bytes.size();
    lws_callback_on_writable(connection->wsi);
    return true;
  }

  void Close(PeerId peer) override {
    Connection* connection = Find(peer);
    if (!connection || connection->closing) return;
    connection->closing = true;
    // What waits still goes out, if the peer takes it soon.
    lws_set_timeout(connection->wsi, PENDING_TIMEOUT_CLOSE_SEND, 2);
    lws_callback_on_writable(connection->wsi);
  }

  [[nodiscard]] std::size_t Queued(PeerId peer) const override {
    const auto it = peers_.find(peer);
    if (it == peers_.end()) return 0;
    const auto connection = connections_.find(it->second);
    return connection == connections_.end() ? 0 : connection->second.queued;
  }

 private:
  struct Connection {
    lws* wsi = nullptr;
    std::string address;  // "127.0.0.1:50123"
    std::string host;     // "127.0.0.1"
    std::string network;  // "127.0.0.0/24"
    std::string path;     // the WebSocket's, when below the one taken
    // Since when it has been waiting for a request's head: since it came,
    // or since the last answer went.
    Clock::time_point waiting_since;
    bool head = false;     // the head of its request is here, being answered
    bool dropped = false;  // made room, or too slow: it ends at the next look
    PeerId id = 0;         // 0: not (yet) a WebSocket peer
    std::deque<std::vector<std::uint8_t>> out;
    std::size_t queued = 0;
    std::vector<std::uint8_t> in;  // a message arriving in pieces
    std::size_t received_this_look = 0;
    bool closing = false;
    bool sending_file = false;
    // An answer of the owner's on its way, and how much of it has gone.
    std::shared_ptr<const std::string> body;
    std::size_t body_sent = 0;

    // Holding a place and doing nothing with it: no request yet, or between
    // two.
    [[nodiscard]] bool Idle() const { return !head && id == 0; }
  };

  [[nodiscard]] bool Sending() const {
    return std::any_of(connections_.begin(), connections_.end(),
                       [](const auto& c) { return c.second.sending_file; });
  }

  Connection* Find(PeerId peer) {
    const auto it = peers_.find(peer);
    if (it == peers_.end()) return nullptr;
    return &connections_.at(it->second);
  }

  // Ends a connection that holds a place for nothing, at the next service.
  static void Drop(Connection& connection) {
    connection.dropped = true;
    Kill(connection);
  }

  // Ends a connection at the next service, whatever waits for it.
  static void Kill(Connection& connection) {
    connection.closing = true;
    connection.out.clear();
    connection.queued = 0;
    lws_set_timeout(connection.wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
  }

  void Refused(const std::string& address, const std::string& why, Clock::time_point now) {
    if (refusals_) refusals_->Refused(AddressOnly(address), why, now);
  }

  // Whether a new connection from `address` may come in. When its address,
  // its network or the server has all the places it may, the oldest idle
  // connection among those makes room for it (the fullest network's, when
  // the server is full): a stranger's slow connections push out its own
  // first, and a quiet network's never.
  bool Admit(const std::string& address) {
    const WebLimits& limits = settings_.limits;
    const Clock::time_point now = Clock::now();
    const std::string host = AddressOnly(address);
    if (!TakeConnectToken(host, now)) return false;
    const std::string network = NetworkOf(host);
    std::size_t in_all = 0;
    std::size_t from_host = 0;
    std::size_t from_network = 0;
    std::unordered_map<std::string, std::size_t> by_network;
    for (const auto& [wsi, c] : connections_) {
      if (c.dropped) continue;
      ++in_all;
      ++by_network[c.network];
      if (c.network != network) continue;
      ++from_network;
      if (c.host == host) ++from_host;
    }
    if (from_host >= limits.max_per_address) {
      return MakeRoom([&](const Connection& c) { return c.host == host; });
    }
    if (from_network >= limits.max_per_network) {
      return MakeRoom([&](const Connection& c) { return c.network == network; });
    }
    if (in_all >= limits.max_connections) {
      const auto most = std::max_element(by_network.begin(), by_network.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
      if (most == by_network.end()) return false;
      const std::string crowd = most->first;
      return MakeRoom([&](const Connection& c) { return c.network == crowd; });
    }
    return true;
  }

  // Drops the idle connection that has waited longest among those `among`
  // takes in; false when none of them is idle.
  template <typename Among>
  bool MakeRoom(Among among) {
    Connection* oldest = nullptr;
    for (auto& [wsi, c] : connections_) {
      if (c.dropped || !c.Idle() || !among(c)) continue;
      if (oldest == nullptr || c.waiting_since < oldest->waiting_since) oldest = &c;
    }
    if (oldest == nullptr) return false;
    Drop(*oldest);
    return true;
  }

  // A token bucket for each address that has connected lately; one whose
  // bucket is full again is forgotten when there are many.
  static constexpr std::size_t kMaxBuckets = 4096;

  bool TakeConnectToken(const std::string& host, Clock::time_point now) {
    const WebLimits& limits = settings_.limits;
    if (buckets_.size() >= kMaxBuckets && !buckets_.contains(host)) {
      std::erase_if(buckets_, [&](const auto& entry) { return entry.second.Full(now); });
      if (buckets_.size() >= kMaxBuckets) return false;
    }
    auto it = buckets_.try_emplace(host, limits.connect_burst, limits.connects_per_second, now).first;
    return it->second.Take(1, now);
  }

  static int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in,
                      std::size_t len) {
    auto* server = static_cast<LwsServer*>(lws_context_user(lws_get_context(wsi)));
    if (!server) return 0;
    return server->Handle(wsi, reason, user, in, len);
  }

  int Handle(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len) {
    ++activity_;
    switch (reason) {
      // On the listening socket, before the new one has its own callbacks.
      case LWS_CALLBACK_FILTER_NETWORK_CONNECTION: {
        const auto* args = static_cast<const lws_filter_network_conn_args*>(user);
        return args && Admit(AddressName(args->cli_addr)) ? 0 : 1;
      }
      case LWS_CALLBACK_SERVER_NEW_CLIENT_INSTANTIATED: {
        Connection& connection = connections_[wsi];
        connection.wsi = wsi;
        connection.address = PeerAddress(wsi);
        connection.host = AddressOnly(connection.address);
        connection.network = NetworkOf(connection.host);
        connection.waiting_since = Clock::now();
        return 0;
      }
      case LWS_CALLBACK_WSI_DESTROY:
        connections_.erase(wsi);
        return 0;
      case LWS_CALLBACK_HTTP:
        HeadCame(wsi);
        return AnswerRequest(wsi, std::string_view(static_cast<const char*>(in), len));
      case LWS_CALLBACK_HTTP_CONFIRM_UPGRADE:
        HeadCame(wsi);
        return ConfirmUpgrade(wsi, static_cast<const char*>(in));
      case LWS_CALLBACK_HTTP_WRITEABLE:
        return WriteBody(wsi);
      case LWS_CALLBACK_HTTP_BODY:
        // Nothing the page asks for has a body.
        return -1;
      case LWS_CALLBACK_HTTP_FILE_COMPLETION:
        if (auto it = connections_.find(wsi); it != connections_.end()) {
          it->second.sending_file = false;
        }
        return Completed(wsi);
      case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
        return AcceptsWebSocket(wsi) ? 0 : 1;
      case LWS_CALLBACK_ESTABLISHED:
        return Established(wsi);
      case LWS_CALLBACK_RECEIVE:
        return Received(wsi, static_cast<const std::uint8_t*>(in), len);
      case LWS_CALLBACK_SERVER_WRITEABLE:
        return Writable(wsi);
      case LWS_CALLBACK_CLOSED:
        if (auto it = connections_.find(wsi); it != connections_.end() && it->second.id != 0) {
          pending_.push_back({WebEvent::Kind::kDisconnect, it->second.id, {}, {}, {}});
          peers_.erase(it->second.id);
          it->second.id = 0;
        }
        return 0;
      default:
        return 0;
    }
  }

  // Only GET and HEAD, only the page's own files; anything else is refused
  // and the connection closed.
  int AnswerRequest(lws* wsi, std::string_view path) {
    const bool get = lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) > 0;
    const bool head = lws_hdr_total_length(wsi, WSI_TOKEN_HEAD_URI) > 0;
    if (!get && !head) return Refuse(wsi, HTTP_STATUS_METHOD_NOT_ALLOWED);
    if (settings_.answers && path.find('\0') == std::string_view::npos) {
      if (auto answer = settings_.answers(path)) return Answer(wsi, *answer, head);
    }
    // A decoded NUL would end the name early: never a file's name.
    const PageFile* file = path.find('\0') == std::string_view::npos && settings_.page_dir
                               ? FindPageFile(path)
                               : nullptr;
    if (!file) return Refuse(wsi, HTTP_STATUS_NOT_FOUND);
    const std::string name = *settings_.page_dir + "/" + std::string(file->file);
    const std::string type(file->type);
    const int served = lws_serve_http_file(wsi, name.c_str(), type.c_str(), kFileHeaders.data(),
                                           static_cast<int>(kFileHeaders.size()));
    if (served < 0) return -1;
    if (served > 0) return Completed(wsi);
    if (auto it = connections_.find(wsi); it != connections_.end()) it->second.sending_file = true;
    return 0;
  }

  void HeadCame(lws* wsi) {
    if (auto it = connections_.find(wsi); it != connections_.end()) it->second.head = true;
  }

  // An answer has gone: the connection waits for the next request, or ends.
  int Completed(lws* wsi) {
    if (lws_http_transaction_completed(wsi)) return -1;
    if (auto it = connections_.find(wsi); it != connections_.end()) {
      it->second.head = false;
      it->second.waiting_since = Clock::now();
    }
    return 0;
  }

  // An upgrade is to a WebSocket, opened by no page but this server's own
  // (or one the settings name); nothing else (h2c) is taken: HTTP/2 is not
  // spoken here.
  int ConfirmUpgrade(lws* wsi, const char* protocol) {
    const auto it = connections_.find(wsi);
    const std::string address = it == connections_.end() ? "?" : it->second.address;
    if (protocol == nullptr || strcasecmp(protocol, "websocket") != 0) {
      Refused(address, "it asked for another protocol than WebSocket", Clock::now());
      return Refuse(wsi, HTTP_STATUS_BAD_REQUEST);
    }
    const std::string origin = Header(wsi, WSI_TOKEN_ORIGIN);
    if (origin.empty() || SameSite(origin, Header(wsi, WSI_TOKEN_HOST)) ||
        std::find(settings_.origins.begin(), settings_.origins.end(), origin) !=
            settings_.origins.end()) {
      return 0;
    }
    Refused(address, "a page of another site opened it (" + Printable(origin) + ")", Clock::now());
    lws_return_http_status(wsi, HTTP_STATUS_FORBIDDEN,
                           "Only this host's own page may join it.");
    return 1;
  }

  static std::string Header(lws* wsi, lws_token_indexes token) {
    std::array<char, 512> text{};
    const int length = lws_hdr_copy(wsi, text.data(), static_cast<int>(text.size()), token);
    return length > 0 ? std::string(text.data(), static_cast<std::size_t>(length)) : std::string();
  }

  // What a stranger sent, fit for a line of the host's: no control
  // characters, and not long.
  static std::string Printable(std::string_view text) {
    std::string out;
    for (const char c : text.substr(0, 80)) {
      const auto byte = static_cast<unsigned char>(c);
      out += byte < 0x20 || byte >= 0x7f ? '?' : c;
    }
    return out;
  }

  // The owner's answer: its head now, its body as the peer takes it.
  int Answer(lws* wsi, const HttpAnswer& answer, bool head_only) {
    std::array<unsigned char, LWS_PRE + 1024> buffer{};
    unsigned char* start = buffer.data() + LWS_PRE;
    unsigned char* at = start;
    unsigned char* end = buffer.data() + buffer.size() - 1;
    const std::size_t size = answer.body ? answer.body->size() : 0;
    auto header = [&](const char* name, const std::string& value) {
      return lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(name),
                                         reinterpret_cast<const unsigned char*>(value.data()),
                                         static_cast<int>(value.size()), &at, end) == 0;
    };
    if (lws_add_http_common_headers(wsi, answer.status, answer.type.c_str(), size, &at, end) != 0 ||
        !header("x-content-type-options:", "nosniff") || !header("cache-control:", "no-cache") ||
        // The list is anyone's to read, from any page.
        !header("access-control-allow-origin:", "*") ||
        (!answer.location.empty() && !header("location:", answer.location)) ||
        lws_finalize_write_http_header(wsi, start, &at, end) != 0) {
      return -1;
    }
    const auto it = connections_.find(wsi);
    if (head_only || size == 0 || it == connections_.end()) {
      return Completed(wsi);
    }
    it->second.body = answer.body;
    it->second.body_sent = 0;
    it->second.sending_file = true;
    lws_callback_on_writable(wsi);
    return 0;
  }

  int WriteBody(lws* wsi) {
    const auto it = connections_.find(wsi);
    if (it == connections_.end() || !it->second.body) return 0;
    Connection& connection = it->second;
    constexpr std::size_t kPiece = 16 * 1024;
    const std::string& body = *connection.body;
    const std::size_t size = std::min(kPiece, body.size() - connection.body_sent);
    std::vector<unsigned char> piece(LWS_PRE + size);
    std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(connection.body_sent), size,
                piece.begin() + LWS_PRE);
    const bool last = connection.body_sent + size == body.size();
    if (lws_write(wsi, piece.data() + LWS_PRE, size, last ? LWS_WRITE_HTTP_FINAL : LWS_WRITE_HTTP) <
        static_cast<int>(size)) {
      return -1;
    }
    connection.body_sent += size;
    if (!last) {
      lws_callback_on_writable(wsi);
      return 0;
    }
    connection.body.reset();
    connection.sending_file = false;
    return Completed(wsi);
  }

  static int Refuse(lws* wsi, unsigned status) {
    lws_return_http_status(wsi, status, nullptr);
    return -1;
  }

  bool AcceptsWebSocket(lws* wsi) {
    if (settings_.websocket_path.empty()) return false;
    std::array<char, 256> path{};
    const int length =
        lws_hdr_copy(wsi, path.data(), static_cast<int>(path.size()), WSI_TOKEN_GET_URI);
    if (length <= 0) return false;
    const std::string_view asked(path.data(), static_cast<std::size_t>(length));
    if (!settings_.websocket_below) return asked == settings_.websocket_path;
    const std::string below = settings_.websocket_path + "/";
    if (!asked.starts_with(below) || asked.size() == below.size()) return false;
    if (auto it = connections_.find(wsi); it != connections_.end()) it->second.path = asked;
    return true;
  }

  int Established(lws* wsi) {
    const auto it = connections_.find(wsi);
    if (it == connections_.end()) return -1;
    Connection& connection = it->second;
    connection.id = ++last_id_;
    peers_[connection.id] = wsi;
    pending_.push_back(
        {WebEvent::Kind::kConnect, connection.id, connection.address, connection.path, {}});
    return 0;
  }

  int Received(lws* wsi, const std::uint8_t* bytes, std::size_t len) {
    const auto it = connections_.find(wsi);
    if (it == connections_.end() || it->second.id == 0) return -1;
    Connection& connection = it->second;
    if (connection.closing) return 0;
    if (!lws_frame_is_binary(wsi)) return CloseWith(wsi, LWS_CLOSE_STATUS_UNACCEPTABLE_OPCODE);
    if (connection.in.size() + len > settings_.limits.max_message) {
      return CloseWith(wsi, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE);
    }
    connection.in.insert(connection.in.end(), bytes, bytes + len);
    if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi) > 0) return 0;
    if (++connection.received_this_look > settings_.limits.max_received_per_look) {
      return CloseWith(wsi, LWS_CLOSE_STATUS_POLICY_VIOLATION);
    }
    pending_.push_back({WebEvent::Kind::kMessage, connection.id, {}, {}, std::move(connection.in)});
    connection.in.clear();
    return 0;
  }

  static int CloseWith(lws* wsi, lws_close_status status) {
    lws_close_reason(wsi, status, nullptr, 0);
    return -1;
  }

  int Writable(lws* wsi) {
    const auto it = connections_.find(wsi);
    if (it == connections_.end()) return -1;
    Connection& connection = it->second;
    if (!connection.out.empty()) {
      const std::vector<std::uint8_t>& message = connection.out.front();
      // lws writes its frame's head into the room before the message.
      std::vector<unsigned char> frame(LWS_PRE + message.size());
      std::copy(message.begin(), message.end(), frame.begin() + LWS_PRE);
      if (lws_write(wsi, frame.data() + LWS_PRE, message.size(), LWS_WRITE_BINARY) <
          static_cast<int>(message.size())) {
        return -1;
      }
      connection.queued -= message.size();
      connection.out.pop_front();
    }
    if (!connection.out.empty()) {
      lws_callback_on_writable(wsi);
      return 0;
    }
    if (connection.closing) return CloseWith(wsi, LWS_CLOSE_STATUS_NORMAL);
    return 0;
  }

  WebServerSettings settings_;
  std::array<lws_protocols, 2> protocols_{};
  lws_retry_bo_t retry_{};
  lws_context* context_ = nullptr;
  std::uint16_t port_ = 0;
  std::unordered_map<lws*, Connection> connections_;
  std::unordered_map<PeerId, lws*> peers_;
  std::unordered_map<std::string, TokenBucket> buckets_;
  std::optional<RefusalLog> refusals_;
  Clock::time_point told_;
  std::deque<WebEvent> pending_;
  PeerId last_id_ = 0;
  int activity_ = 0;
};

}  // namespace

std::unique_ptr<WebServer> WebServer::Start(const WebServerSettings& settings, std::string& error) {
  auto server = std::make_unique<LwsServer>(settings);
  if (!server->Listen(error)) return nullptr;
  return server;
}

}  // namespace platform::net
