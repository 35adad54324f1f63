// handheldsim: base stations and handhelds for the radio driver, on pseudo-terminals.
// Each station gets a pseudo-terminal whose other end the driver opens as its COM port;
// the handhelds answer polls and run a script, and every answer they receive is printed
// as the person holding the handheld would read it.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/admin/settings_file.h"
#include "driver/radio/frame.h"
#include "driver/translate/command_table.h"
#include "exchange/columns.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/text_lines.h"
#include "sim_device_files.h"
#include "sim_script.h"
#include "sim_station.h"

namespace {

using handheldsim::Received;
using handheldsim::Request;
using handheldsim::SimHandheld;
using handheldsim::SimStation;

// Set only by the SIGINT/SIGTERM handler; the wait, await, script and idle loops below poll it and
// end early, so an interrupt still reaches the final print and stops the stations.
volatile sig_atomic_t stop_requested = 0;
void OnStop(int) {
  stop_requested = 1;
}

// Printed to standard error for any malformed option or missing station; every caller then exits
// with status 2.
void Usage() {
  std::fprintf(
      stderr,
      "usage: handheldsim --station COMn:hh[,hh...] [--station ...] [--folder DIR] "
      "[--device-files]\n"
      "                   [--group GROUP] [--timed] [--script FILE | -] [--keep-running]\n"
      "                   [--silent HH[:S]] [--damage-records HH:N] [--dump DIR]\n"
      "                   [--test-rates hh:DAMAGED,REPORTED,SILENT ...]\n"
      "  --station       a base station on a new pseudo-terminal with its handheld numbers\n"
      "  --folder        program folder: maps each COMn to its pseudo-terminal in Orvex.dat\n"
      "  --device-files  also write TXT/基站.TXT and TXT/点菜机.TXT there\n"
      "  --group         gives each station's pseudo-terminal to GROUP with mode 0660, as\n"
      "                  a serial port is root:dialout 0660 (so that a service account in\n"
      "                  the group opens it)\n"
      "  --timed         the radio's 960 bytes a second, the driver's frames and the answers\n"
      "  --script        commands (see sim_script.h); '-' reads standard input\n"
      "  --keep-running  stay after the script until interrupted\n"
      "the radio test (every handheld echoes test frames):\n"
      "  --test-rates hh:D,R,S  percentages of the test frames that handheld hh answers\n"
      "                         with a damaged echo (D), reports damaged (R), or leaves\n"
      "                         unanswered (S)\n"
      "data downloads (every handheld takes part when the driver notifies it):\n"
      "  --silent HH[:S]        handheld HH hears and answers nothing, for S seconds from\n"
      "                         the start or for good\n"
      "  --damage-records HH:N  the next N records handheld HH stores arrive damaged\n"
      "  --dump DIR             after each download a handheld writes what it stored as\n"
      "                         DIR/HHH/<content>表.TXT, and prints a summary\n");
}

// Owns the stations; station_of maps each handheld number to the station that serves it, as raw
// pointers into stations, so it stays valid only while stations holds them.
struct Simulator {
  std::vector<std::unique_ptr<SimStation>> stations;
  std::map<uint8_t, SimStation*> station_of;
  std::map<uint8_t, size_t> printed;              // answers already printed per handheld
  std::map<uint8_t, std::vector<Received>> page;  // screens of the page being received

  std::string dump_folder;
  std::map<uint8_t, int> downloads_seen;  // download end frames already reported per handheld

  // Reports each download that ended since the last call: what the handheld stored, and its
  // dump when asked for.
  void ReportDownloads() {
    // For each handheld, the counts, summary and dump result are copied out inside With, and the
    // printing happens after the callback returns.
    for (auto& [address, station] : station_of) {
      int ends = 0;
      int damaged = 0;
      std::vector<std::string> summary;
      // Starts true so that no error is printed when no dump folder is set or no new download
      // ended.
      bool dumped = true;
      station->With(address, [&](SimHandheld& handheld) {
        ends = handheld.download().ends();
        if (ends == downloads_seen[address]) return;
        damaged = handheld.download().damaged();
        summary = handheldsim::StoredSummary(handheld.download(), 2);
        if (!dump_folder.empty())
          dumped = handheldsim::DumpStored(dump_folder, address, handheld.download());
      });
      // Repeated outside the lambda because the early return above only leaves the callback. If
      // two downloads ended between calls, they are reported once, with the handheld's current
      // store.
      if (ends == downloads_seen[address]) continue;
      // Recording the new end count makes each download end reported only once.
      downloads_seen[address] = ends;
      std::printf("[%s %03d] download over, stored:\n", station->port_name().c_str(), address);
      if (damaged > 0)
        std::printf("  %d record(s) arrived damaged; the driver broadcast them again\n", damaged);
      for (const std::string& line : summary) std::printf("  %s\n", line.c_str());
      if (!dumped)
        std::fprintf(stderr, "handheldsim: cannot write the dump in %s\n", dump_folder.c_str());
    }
  }

  // Prints what each handheld received since the last call.
  void PrintNew() {
    // Download summaries come first, so they precede the answers printed in the same poll.
    ReportDownloads();
    for (auto& [address, station] : station_of) {
      std::vector<Received> received;
      // The whole received list is copied each time; printed[address] (zero on first use) says
      // where to resume, so each answer is printed exactly once.
      station->With(address, [&](SimHandheld& handheld) { received = handheld.received(); });
      for (size_t i = printed[address]; i < received.size(); ++i)
        Print(*station, address, received[i], page[address]);
      printed[address] = received.size();
    }
    std::fflush(stdout);
  }

  // Screens are shown a page at a time, as the handheld joins them: four screens, or
  // fewer at the end of the reply.
  static void Print(const SimStation& station, uint8_t address, const Received& got,
                    std::vector<Received>& page) {
    // Screens are numbered from 1 within a reply. A number with remainder 1 starts a new page, and
    // output waits until the fourth screen or the last one. For a reply of 6 screens, screens 1–4
    // print as page 1 of 2 when screen 4 arrives, and screens 5–6 print as page 2 of 2 when screen
    // 6 (equal to total) arrives.
    if (got.kind == Received::kScreen) {
      if (got.number % 4 == 1) page.clear();
      page.push_back(got);
      if (got.number % 4 != 0 && got.number != got.total) return;
    }
    std::printf("[%s %03d] ", station.port_name().c_str(), address);
    switch (got.kind) {
      case Received::kScreen:
        // (number + 3) / 4 rounds up to the page, so screen 4 gives page 1 and screen 6 gives page
        // 2.
        std::printf("page %d of %d (code %d)\n", (got.number + 3) / 4, (got.total + 3) / 4,
                    got.code);
        for (const std::string& row : handheldsim::DisplayRows(page))
          std::printf("    |%s|\n", row.c_str());
        page.clear();
        return;
      case Received::kPowerOn:
        // The first 13 bytes are the clock stamp. The rest is the restaurant name, trimmed and
        // converted from GBK for printing.
        std::printf("power-on answer: %s, restaurant \"%s\"\n", ClockText(got.data).c_str(),
                    exchange::ToUtf8(exchange::Trim(got.data.substr(13))).c_str());
        return;
      case Received::kLoginAnswer:
        // Code 29 is labelled a login answer and any other code a password answer. The first data
        // byte is the result, and the bytes after it are the name.
        std::printf("%s answer: result %d, name \"%s\"\n", got.code == 29 ? "login" : "password",
                    got.data.empty() ? 0 : got.data[0],
                    exchange::ToUtf8(got.data.substr(1)).c_str());
        return;
      case Received::kMessage:
        std::printf("message from %s: %s\n", got.data.substr(0, 3).c_str(),
                    exchange::ToUtf8(got.data.substr(3)).c_str());
        return;
      case Received::kOther:
        std::printf("frame code %d\n", got.code);
        return;
    }
  }

  // The power-on answer's stamp (yy, weekday 1-7 from Sunday, MM, dd, HH, mm, ss) as a
  // person reads it.
  static std::string ClockText(const std::string& data) {
    // A stamp shorter than 13 bytes cannot be cut into fields, so it is shown as it came.
    if (data.size() < 13) return "stamp \"" + data + "\"";
    const std::string s = data.substr(0, 13);
    // Byte 2 (the weekday) is skipped: bytes 0–1 are the year, 3–4 the month, 5–6 the day, then
    // hour, minute and second in pairs.
    return "clock set to 20" + s.substr(0, 2) + "-" + s.substr(3, 2) + "-" + s.substr(5, 2) + " " +
           s.substr(7, 2) + ":" + s.substr(9, 2) + ":" + s.substr(11, 2) + " (stamp " + s + ")";
  }

  // What the waiter keyed, cut into the request's fields as the driver cuts them. An order
  // item's time of day travels as three bytes of value + 1; it is shown as a clock.
  static void PrintKeyed(const SimStation& station, uint8_t address, uint8_t code,
                         const std::vector<std::string>& packets) {
    const driver::CommandInfo& info = driver::CommandOf(code);
    std::printf("[%s %03d] keys %s (code %d)\n", station.port_name().c_str(), address,
                exchange::ToUtf8(exchange::Trim(info.name)).c_str(), code);
    // Taken by value so an order packet can be rewritten with the readable clock without touching
    // the request that is queued.
    for (std::string item : packets) {
      if (item.empty()) continue;
      // Each of the three time bytes, minus 1, gives hours, minutes and seconds. The bytes 13, 31
      // and 46 print as " 12:30:45 ", which replaces 3 bytes with 10.
      if (code == driver::kCodeOrder && item.size() >= driver::kOrderTimeColumn + 2) {
        char clock[16];
        size_t at = driver::kOrderTimeColumn - 1 - 6;  // the column counts the joining spaces
        std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", item[at] - 1, item[at + 1] - 1,
                      item[at + 2] - 1);
        item.replace(at, 3, std::string(" ") + clock + " ");
      }
      std::printf("    > %s\n", exchange::ToUtf8(item).c_str());
    }
  }

  // Runs one script command; false (with a message) when it cannot.
  bool Run(const handheldsim::ScriptCommand& command) {
    // A line the script parser rejected arrives as verb "error" with its message in parts[0].
    // Returning false makes the exit status 1, but main keeps reading the script.
    if (command.verb == "error") {
      std::fprintf(stderr, "handheldsim: %s\n", command.parts[0].c_str());
      return false;
    }
    if (command.verb == "say") {
      std::printf("\n--- %s\n", command.parts[0].c_str());
      std::fflush(stdout);
      return true;
    }
    // The wait is in milliseconds. It keeps printing every 20 ms so answers appear while the
    // script pauses.
    if (command.verb == "wait") {
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(command.number);
      while (!stop_requested && std::chrono::steady_clock::now() < until) {
        PrintNew();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return true;
    }
    // Every remaining verb names a handheld, and one not given to any station fails the command.
    auto it = station_of.find(command.handheld);
    if (it == station_of.end()) {
      std::fprintf(stderr, "handheldsim: no handheld %03d\n", command.handheld);
      return false;
    }
    SimStation& station = *it->second;
    // Unlike wait, the limit here is in seconds. PrintNew runs before pending is checked, so the
    // answer that empties the queue is printed before await returns; no answer in time fails the
    // command.
    if (command.verb == "await") {
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(command.number);
      for (;;) {
        size_t pending = 0;
        station.With(command.handheld,
                     [&](SimHandheld& handheld) { pending = handheld.pending(); });
        PrintNew();
        if (pending == 0 || stop_requested) return true;
        if (std::chrono::steady_clock::now() > until) {
          std::fprintf(stderr, "handheldsim: handheld %03d got no answer\n", command.handheld);
          return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    // The keyed request is printed before it is queued, so it appears ahead of the handheld's
    // answers to it.
    if (command.verb == "power") {
      std::printf("[%s %03d] powers on\n", station.port_name().c_str(), command.handheld);
    } else if (command.verb == "send" || command.verb == "packets" || command.verb == "order") {
      PrintKeyed(station, command.handheld, static_cast<uint8_t>(command.number), command.parts);
    }
    std::fflush(stdout);
    // All changes to the handheld go through With. A verb that matches none of these tests does
    // nothing and still counts as success.
    station.With(command.handheld, [&](SimHandheld& handheld) {
      const std::string& verb = command.verb;
      if (verb == "power") handheld.Queue(Request{driver::kCodePowerOn, {""}, false});
      if (verb == "send" || verb == "packets" || verb == "order")
        handheld.Queue(Request{static_cast<uint8_t>(command.number), command.parts, false});
      if (verb == "next") handheld.Queue(Request{driver::kCodeNextPage, {}, true});
      if (verb == "prev") handheld.Queue(Request{driver::kCodePreviousPage, {}, true});
      // Script packet numbers count from 1, and the handheld takes a 0-based index.
      if (verb == "damage")
        handheld.DamagePacket(static_cast<size_t>(command.number - 1), command.times);
      if (verb == "repeat-middle") handheld.RepeatNextMiddlePacket();
      if (verb == "repeat-last") handheld.RepeatLastPacket();
      if (verb == "ignore") handheld.IgnoreFrames(command.number);
    });
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> station_args;
  std::string folder, script, dump_folder, group;
  std::vector<std::pair<int, double>> silent;        // handheld, seconds (negative: for good)
  std::vector<std::pair<int, int>> damaged_records;  // handheld, records
  std::vector<std::string> test_rate_args;
  bool timed = false, device_files = false, keep_running = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Consumes the next argument. A trailing option with nothing after it gets an empty string.
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--station")
      station_args.push_back(value());
    else if (arg == "--folder")
      folder = value();
    else if (arg == "--script")
      script = value();
    else if (arg == "--group")
      group = value();
    else if (arg == "--timed")
      timed = true;
    else if (arg == "--device-files")
      device_files = true;
    else if (arg == "--keep-running")
      keep_running = true;
    else if (arg == "--silent" || arg == "--damage-records") {
      // The spec is "HH[:S]" or "HH:N". A missing or non-numeric number reads as 0 and is refused
      // by the 1–240 range. "--silent 12" gives (12, -1), silent for good, and "--silent 12:30"
      // gives (12, 30.0).
      const std::string spec = value();
      const size_t colon = spec.find(':');
      const int number = std::atoi(spec.substr(0, colon).c_str());
      const std::string amount = colon == std::string::npos ? "" : spec.substr(colon + 1);
      if (number < 1 || number > 240 || (arg == "--damage-records" && amount.empty())) {
        Usage();
        return 2;
      }
      if (arg == "--silent")
        silent.emplace_back(number, amount.empty() ? -1.0 : std::atof(amount.c_str()));
      else
        damaged_records.emplace_back(number, std::atoi(amount.c_str()));
    } else if (arg == "--dump")
      dump_folder = value();
    else if (arg == "--test-rates")
      test_rate_args.push_back(value());
    else {
      Usage();
      return 2;
    }
  }
  // At least one --station is required, since every handheld belongs to a station.
  if (station_args.empty()) {
    Usage();
    return 2;
  }

  // The group is resolved before any pseudo-terminal is created, so a bad name fails early.
  gid_t group_id = 0;
  if (!group.empty()) {
    const struct group* entry = ::getgrnam(group.c_str());
    if (!entry) {
      std::fprintf(stderr, "handheldsim: --group %s: no such group\n", group.c_str());
      return 2;
    }
    group_id = entry->gr_gid;
  }

  Simulator sim;
  handheldsim::DeviceFiles device_lines;
  for (const std::string& arg : station_args) {
    size_t colon = arg.find(':');
    std::string port = arg.substr(0, colon);
    std::string error;
    auto station = SimStation::Create(port, &error);
    if (!station) {
      std::fprintf(stderr, "handheldsim: %s\n", error.c_str());
      return 1;
    }
    station->set_radio_timing(timed);
    // An owner of -1 leaves the owner as it is and changes only the group. Failing to set the
    // group or the mode aborts the program.
    if (!group.empty() && (::chown(station->device().c_str(), static_cast<uid_t>(-1), group_id) != 0 ||
                           ::chmod(station->device().c_str(), 0660) != 0)) {
      std::fprintf(stderr, "handheldsim: cannot give %s to the group %s: %s\n",
                   station->device().c_str(), group.c_str(), std::strerror(errno));
      return 1;
    }
    device_lines.AddStation(port);
    std::string numbers = colon == std::string::npos ? "" : arg.substr(colon + 1);
    // The handheld list is split on commas. Numbers outside 1–240, or that do not parse, are
    // skipped silently: "COM2:3,x,17" adds handhelds 3 and 17. A number listed under two stations
    // ends up in station_of under the later one.
    for (size_t at = 0; at < numbers.size();) {
      size_t comma = numbers.find(',', at);
      int number = std::atoi(numbers.substr(at, comma - at).c_str());
      if (number >= 1 && number <= 240) {
        station->AddHandheld(static_cast<uint8_t>(number));
        sim.station_of[static_cast<uint8_t>(number)] = station.get();
        device_lines.AddHandheld(number);
      }
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    // Each station's port and its pseudo-terminal path go to standard output, one line per
    // station.
    std::printf("%s %s\n", port.c_str(), station->device().c_str());
    // Orvex.dat then maps the port name to the pseudo-terminal, so the driver opens that device
    // for the port.
    if (!folder.empty())
      driver::SettingsFile(exchange::JoinPath(folder, "Orvex.dat"))
          .WriteSetting(port, station->device());
    sim.stations.push_back(std::move(station));
  }
  // Test rates are applied only after every station exists, so any handheld can be looked up.
  // sscanf must fill all four numbers, and the three percentages may not exceed 100 together.
  for (const std::string& arg : test_rate_args) {
    int handheld = 0, damaged = 0, reported = 0, silent = 0;
    auto it = std::sscanf(arg.c_str(), "%d:%d,%d,%d", &handheld, &damaged, &reported, &silent) == 4
                  ? sim.station_of.find(static_cast<uint8_t>(handheld))
                  : sim.station_of.end();
    if (it == sim.station_of.end() || damaged < 0 || reported < 0 || silent < 0 ||
        damaged + reported + silent > 100) {
      std::fprintf(stderr, "handheldsim: --test-rates %s: no such handheld or bad rates\n",
                   arg.c_str());
      return 2;
    }
    it->second->With(it->first, [&](SimHandheld& handheld) {
      handheld.SetTestRates(damaged, reported, silent);
    });
  }
  // The device lists are written once, after every station and handheld has been added.
  if (!folder.empty() && device_files) device_lines.Write(exchange::ExchangeFolder(folder));
  std::fflush(stdout);

  sim.dump_folder = dump_folder;
  // Unlike --test-rates, a --silent or --damage-records handheld that no station serves is ignored
  // without an error.
  for (auto [number, seconds] : silent) {
    auto it = sim.station_of.find(static_cast<uint8_t>(number));
    if (it != sim.station_of.end())
      it->second->With(it->first,
                       [&](SimHandheld& handheld) { handheld.download().SetSilent(seconds); });
  }
  for (auto [number, count] : damaged_records) {
    auto it = sim.station_of.find(static_cast<uint8_t>(number));
    if (it != sim.station_of.end())
      it->second->With(it->first,
                       [&](SimHandheld& handheld) { handheld.download().DamageRecords(count); });
  }

  // The handlers are installed before the stations start, so an interrupt during the script only
  // raises the flag.
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  for (auto& station : sim.stations) station->Start();

  bool ok = true;
  if (!script.empty()) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (script != "-") {
      file.open(script);
      if (!file) {
        std::fprintf(stderr, "handheldsim: cannot read %s\n", script.c_str());
        return 1;
      }
      in = &file;
    }
    std::string line;
    // Lines for which ParseScriptLine gives nothing are skipped. A failed command clears ok but
    // does not end the script.
    while (!stop_requested && std::getline(*in, line)) {
      if (auto command = handheldsim::ParseScriptLine(line)) {
        if (!sim.Run(*command)) ok = false;
      }
    }
  }
  // With no script, or with --keep-running, answers keep being printed every 50 ms until a signal
  // arrives.
  while ((script.empty() || keep_running) && !stop_requested) {
    sim.PrintNew();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A last print catches whatever arrived since the previous poll before the stations stop.
  sim.PrintNew();
  for (auto& station : sim.stations) station->Stop();
  // Exits with 0 only when every script command succeeded, otherwise 1; option errors exit earlier
  // with 2.
  return ok ? 0 : 1;
}
