// The driver's network message server: other programs on the site send short text
// messages over TCP, and a message whose first three characters are a handheld number
// tells that handheld that messages wait for it.
//
// Framing: one message per line, ended by LF (a CR before the LF is dropped). A client
// may send several lines on one connection. When the client closes its side in order, a
// last line without its LF still counts (older senders send one text and close); a
// connection closed for being idle or for a fault drops its unfinished line.
//
// Everything that arrives is untrusted: a line longer than the cap closes the connection
// unread, a connection idle longer than the idle time is closed (only a line with text
// counts as activity: a client that sends bare line ends holds no place for long),
// connections beyond the cap are closed at once, and each connection buffers at most one
// line. The server runs
// on the main thread's event loop and only hands each message to a callback (the polling
// thread's count), so neither a silent nor a flooding client can hold up the polling.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <functional>
#include <string>

#include "driver/admin/settings_file.h"

namespace driver {

struct MessageServerOptions {
  static constexpr quint16 kDefaultPort = 6701;

  QHostAddress address = QHostAddress(QHostAddress::LocalHost);
  quint16 port = kDefaultPort;
  int max_connections = 16;
  int max_line_bytes = 256;
  int idle_ms = 30000;
};

// The options from the settings file: 网络消息地址 (an IP address to listen on; default
// 127.0.0.1), 网络消息端口 (default 6701) and 网络消息空闲时间 (seconds before an idle
// connection is closed; default 30). A value that is not valid keeps the default and is
// reported through `complain` (GBK text).
MessageServerOptions ReadMessageServerOptions(
    const SettingsFile& settings, const std::function<void(const std::string&)>& complain);

class MessageServer : public QObject {
 public:
  // `on_message` gets each message line (bytes as received, without its line end);
  // `log_error` gets the one log entry when the port cannot be listened on (GBK).
  MessageServer(MessageServerOptions options, std::function<void(const std::string&)> on_message,
                std::function<void(const std::string&)> log_error);

  // Starts listening; false (logged once) when the address or port cannot be used, and
  // the driver runs on without the server.
  bool Listen();
  quint16 port() const { return server_.serverPort(); }
  // A warning (GBK) when the server listens on an address other computers reach (any
  // address other than loopback, 0.0.0.0 above all): every computer of that network can
  // then send messages to the handhelds. "" when it listens on loopback or not at all.
  std::string ExposureWarning() const;
  int connections() const { return connections_; }

 private:
  void Accept();

  MessageServerOptions options_;
  std::function<void(const std::string&)> on_message_;
  std::function<void(const std::string&)> log_error_;
  QTcpServer server_;
  int connections_ = 0;
};

}  // namespace driver
