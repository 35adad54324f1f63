/*
 * Reads the message server's listening address, port and idle time from the settings file, then
 * serves plain TCP clients on the Qt event loop. Accept takes each pending connection, caps the
 * connection count, and gives every socket a single-shot idle timer plus a line buffer and a
 * closed flag, shared by its lambdas. Incoming bytes are split at LF, and each non-empty line goes
 * to on_message_. The disconnected handler delivers any unfinished last line, frees the
 * connection's place and schedules the socket's deletion.
 */
#include "driver/admin/message_server.h"

#include <QTcpSocket>
#include <QTimer>

#include "exchange/columns.h"
#include "exchange/gbk.h"

namespace driver {

MessageServerOptions ReadMessageServerOptions(
    const SettingsFile& settings, const std::function<void(const std::string&)>& complain) {
  MessageServerOptions options;
  if (auto value = settings.ReadSetting(exchange::G("网络消息地址"))) {
    const std::string text = exchange::Trim(*value);
    QHostAddress address;
    if (!text.empty() && address.setAddress(QString::fromLatin1(text.c_str())))
      options.address = address;
    else if (!text.empty())
      complain(exchange::G("网络消息地址无效: ") + text + exchange::G(", 使用 127.0.0.1"));
  }
  // Only plain decimal digits, at most six of them, within [low, high] are taken, so std::stol can
  // neither throw nor overflow. "70000" for the port has five digits but exceeds 65535, so it is
  // reported and the fallback is kept.
  auto number = [&](const char* key, long low, long high, long fallback) {
    auto value = settings.ReadSetting(exchange::G(key));
    if (!value) return fallback;
    const std::string text = exchange::Trim(*value);
    if (text.empty()) return fallback;
    if (text.size() <= 6 && text.find_first_not_of("0123456789") == std::string::npos) {
      long parsed = std::stol(text);
      if (parsed >= low && parsed <= high) return parsed;
    }
    complain(exchange::G(key) + exchange::G("无效: ") + text);
    return fallback;
  };
  options.port = static_cast<quint16>(number("网络消息端口", 1, 65535, options.port));
  // The setting is in seconds: the fallback is 30000 / 1000 = 30, and a value of "5" gives 5000
  // ms.
  options.idle_ms =
      static_cast<int>(number("网络消息空闲时间", 1, 3600, options.idle_ms / 1000) * 1000);
  return options;
}

MessageServer::MessageServer(MessageServerOptions options,
                             std::function<void(const std::string&)> on_message,
                             std::function<void(const std::string&)> log_error)
    : options_(std::move(options)),
      on_message_(std::move(on_message)),
      log_error_(std::move(log_error)) {
  // This bounds only the connections Qt queues before they are taken; the cap on open connections
  // is enforced in Accept.
  server_.setMaxPendingConnections(options_.max_connections);
  connect(&server_, &QTcpServer::newConnection, this, &MessageServer::Accept);
}

bool MessageServer::Listen() {
  if (server_.listen(options_.address, options_.port)) return true;
  if (log_error_)
    log_error_(exchange::G("网络消息服务不能监听 ") + options_.address.toString().toStdString() +
               ":" + std::to_string(options_.port) + " " +
               exchange::ToGbk(server_.errorString().toStdString()) + " U_Main--6");
  return false;
}

std::string MessageServer::ExposureWarning() const {
  if (!server_.isListening() || server_.serverAddress().isLoopback()) return "";
  const QHostAddress address = server_.serverAddress();
  const std::string where =
      address.toString().toStdString() + ":" + std::to_string(server_.serverPort());
  if (address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6 ||
      address == QHostAddress::Any)
    return exchange::G("警告: 网络消息服务在所有网络接口上监听 (") + where +
           exchange::G("), 网络上的任何计算机都能向手持机发送消息");
  return exchange::G("警告: 网络消息服务在 ") + where +
         exchange::G(" 上监听, 该网络上的计算机都能向手持机发送消息");
}

void MessageServer::Accept() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    // A connection beyond the cap is aborted at once and never counted, so the disconnected
    // handler below never runs for it.
    if (connections_ >= options_.max_connections) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++connections_;
    // Qt reads ahead into its own buffer; keep it to a little more than one line.
    socket->setReadBufferSize(options_.max_line_bytes + 1);
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->start(options_.idle_ms);
    // line and closed are shared by the timer, readyRead and disconnected lambdas of this socket;
    // closed stops any further reading once drop has run.
    auto line = std::make_shared<std::string>();
    auto closed = std::make_shared<bool>(false);

    // Drops the connection without taking its unfinished line.
    auto drop = [socket, closed] {
      *closed = true;
      socket->abort();
    };
    connect(idle, &QTimer::timeout, socket, drop);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, idle, line, closed, drop] {
      // Only a line with text keeps the connection: a client that sends bare line ends (or
      // blanks) now and then would otherwise hold its place for good.
      bool active = false;
      char buffer[512];
      while (!*closed && socket->bytesAvailable() > 0) {
        const qint64 n = socket->read(buffer, sizeof buffer);
        if (n <= 0) break;
        for (qint64 i = 0; i < n && !*closed; ++i) {
          if (buffer[i] != '\n') {
            // The cap is checked before appending. With 256, a line of 256 bytes followed by LF
            // passes, while a 257th byte drops the connection; a CR before the LF counts toward
            // the cap too.
            if (static_cast<int>(line->size()) >= options_.max_line_bytes) {
              drop();  // a line beyond the cap is nobody's message
              break;
            }
            *line += buffer[i];
            continue;
          }
          if (!line->empty() && line->back() == '\r') line->pop_back();
          if (!line->empty()) on_message_(*line);
          // A line of only blanks is still delivered, but it does not count as activity, so it
          // does not restart the idle timer.
          active = active || line->find_first_not_of(" \t") != std::string::npos;
          line->clear();
        }
      }
      if (active && !*closed) idle->start(options_.idle_ms);
    });
    // connections_ is decreased only here, which frees the place for a new client.
    connect(socket, &QTcpSocket::disconnected, socket, [this, socket, line, closed] {
      // The client closed in order: its last line counts even without its LF.
      if (!*closed && !line->empty()) {
        if (line->back() == '\r') line->pop_back();
        if (!line->empty()) on_message_(*line);
      }
      *closed = true;
      line->clear();
      --connections_;
      socket->deleteLater();
    });
  }
}

}  // namespace driver
