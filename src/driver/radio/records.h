// The driver's plain records: one TMComDcj per base-station port and one TDcjXx per
// handheld of that station. Each station's record belongs to its StationThread; other
// threads change it only through TReadThread, which hands the change to that thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/radio/frame.h"
#include "driver/radio/framer.h"

namespace driver {

class SerialPort;

struct TDcjXx {
  std::string Number;        // handheld number as listed, e.g. "001"
  std::string Operator;      // operator code of the logged-in user, empty when nobody
  std::string OperatorName;  // shown in the monitor
  char LoggedIn = '0';
  std::vector<std::string> Screens;  // the current reply in screens of up to 50 bytes
  size_t NextScreen = 0;
  uint8_t ReplyCode = 0;      // code of the last request other than 1 to 4 and 33
  uint8_t LastCode = 0;       // code of the last completed answer (0xFD: messages waiting)
  int PendingCount = 0;       // messages waiting for this handheld
  double LoginTime = 0;       // monotonic ms of the last change of LoggedIn
  double RequestTime = 0;     // monotonic ms of the last request, for the duplicate check
  Bytes LastRequest;          // code byte and data of the last request
  std::string Header;         // first line of the last request file
  std::vector<Bytes> Outbox;  // message frames waiting
  size_t ItemLength = 0;      // data length of the last packet of the last request

  uint8_t Address() const { return AddressOf(Number); }
};

struct TMComDcj {
  SerialPort* Handle = nullptr;  // none when the port could not be opened; owned by the port layer
  uint8_t State = 0;             // 0 polling or collecting; 1 awaiting an acknowledgement
  size_t Current = 0;            // index of the handheld being served
  std::string PortName;          // e.g. "COM1"
  std::string StationId;         // first character of the station line
  std::vector<TDcjXx> Handhelds;
  Framer RxBuffer;   // the frame being received
  Bytes Request;     // data of the request packets accepted so far
  int PacketNo = 0;  // number of the last accepted request packet
  int Retries = 0;
  Bytes LastFrame;             // last frame written, for resending
  double Stamp = 0;            // end of the last frame sent, or time of the last byte received
  bool ScreenAwaited = false;  // the frame awaiting acknowledgement is a reply screen
  bool Lost = false;           // the device hung up; it is opened again when it comes back
  double ReopenAt = 0;         // monotonic ms of the next attempt to open a lost device

  TDcjXx* Served() { return Handhelds.empty() ? nullptr : &Handhelds[Current % Handhelds.size()]; }
  // Forgets the exchange with the handheld being served: the next frame starts a new one.
  void EndExchange() {
    State = 0;
    Retries = 0;
    ScreenAwaited = false;
    Request.clear();
    PacketNo = 0;
  }
};

}  // namespace driver
