// The link between the gateway and the radio driver: small messages (msg, wParam, lParam)
// posted between the two processes of one site folder. Each process owns an endpoint,
// a Unix datagram socket at <site folder>/.link/<endpoint number>, whose number is the
// owner's process id; the driver also holds the endpoint "vazezur" that marks the running
// copy. A message is one 24-byte datagram: msg, wParam, lParam as signed 64-bit
// little-endian integers. Posting never blocks: a missing endpoint loses the message, as a
// vanished window would. The folder .link/ is mode 0700, so only the owning user can post.
// Every endpoint receives with the sender's credentials checked by the kernel
// (SCM_CREDENTIALS), so a receiver knows which process posted a message and can act only on
// its peer's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace exchange {

struct LinkMessage {
  int64_t msg = 0;
  int64_t wparam = 0;
  int64_t lparam = 0;
  // Process id of the sender as the kernel reported it on receipt; 0 for a message that did
  // not come through an endpoint (or whose sender is unknown). Not part of the datagram,
  // and not compared: two messages are equal when their three values are.
  int64_t sender = 0;
  bool operator==(const LinkMessage& other) const {
    return msg == other.msg && wparam == other.wparam && lparam == other.lparam;
  }
};

// Message codes between the programs.
inline constexpr int64_t kWmClose = 0x0010;     // close the receiving program
inline constexpr int64_t kWmQuit = 0x0012;      // thread queue: stop waiting
inline constexpr int64_t kWmLink = 1280;        // the exchange message, code in lParam
inline constexpr int64_t kWmLoginReady = 1283;  // driver internal: login answer is ready
inline constexpr int64_t kWmHandover = 1924;    // second driver copy: new gateway in wParam

// Thread messages of the driver's polling thread.
inline constexpr int64_t kThreadReply = 1280;  // reply of slot lParam is ready
inline constexpr int64_t kThreadPing = 1281;   // ping answer / download go-ahead

// WM_LINK codes in lParam besides the slot numbers 1 to 8.
inline constexpr int64_t kLinkMessage = 0;        // message for a handheld in DX.TXT
inline constexpr int64_t kLinkLogin = 10;         // operator login check in DL.TXT
inline constexpr int64_t kLinkPing = 11;          // liveness ping
inline constexpr int64_t kLinkShowDownload = 12;  // show the driver's download page

// The slots a request can come from: the driver awaits replies of COM1 to COM8 only.
inline constexpr int64_t kFirstSlot = 1;
inline constexpr int64_t kLastSlot = 8;

inline constexpr std::string_view kDriverInstanceName = "vazezur";

inline constexpr size_t kLinkMessageSize = 24;

// Encodes a message as its 24-byte datagram and back; Decode rejects any other size.
std::string EncodeLinkMessage(const LinkMessage& message);
std::optional<LinkMessage> DecodeLinkMessage(std::string_view datagram);

// <site folder>/.link
std::string LinkFolder(std::string_view site_folder);

// Creates the link folder with mode 0700, or checks that an existing one belongs to this
// user and tightens its mode. False (with the reason in `error`) when it cannot be used.
bool PrepareLinkFolder(std::string_view site_folder, std::string* error);

// True when a process holds the endpoint `name` (a stale socket file does not count).
bool IsEndpointAlive(std::string_view site_folder, std::string_view name);

// Posts one message to the endpoint `name` (usually a number). False when the endpoint is
// missing or its queue is full; the message is then lost.
bool PostLinkMessage(std::string_view site_folder, std::string_view name,
                     const LinkMessage& message);
bool PostLinkMessage(std::string_view site_folder, int64_t endpoint, const LinkMessage& message);

// One bound endpoint. Not copyable; the socket file is removed when it is destroyed.
// Receive and Wait are for one thread; Post may be called from any thread.
class LinkEndpoint {
 public:
  // Binds <site folder>/.link/<name>. A stale socket file of that name is replaced; a
  // live one makes the bind fail. Returns null with the reason in `error` on failure.
  static std::unique_ptr<LinkEndpoint> Bind(std::string_view site_folder, std::string_view name,
                                            std::string* error);
  ~LinkEndpoint();
  LinkEndpoint(const LinkEndpoint&) = delete;
  LinkEndpoint& operator=(const LinkEndpoint&) = delete;

  // The socket, for an event loop that watches it for input.
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Next well-formed message waiting, without blocking, with `sender` set to the sending
  // process. Datagrams of another size, and datagrams of another user, are dropped on the
  // way.
  std::optional<LinkMessage> Receive();
  // Waits up to `timeout_ms` for the next well-formed message.
  std::optional<LinkMessage> Wait(int timeout_ms);

 private:
  LinkEndpoint(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

}  // namespace exchange
