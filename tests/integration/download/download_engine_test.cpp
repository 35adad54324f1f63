// The download engine in this process against simulated handhelds on a pseudo-terminal,
// with the engine's own waits shortened: which contents go out under which codes, the
// record counts in base 200, a missing record's blank stand-in, handhelds that drop out,
// and the polling thread's download mode with and without the gateway's go-ahead.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "driver/download/download_engine.h"
#include "driver/download/download_mode.h"
#include "driver/radio/read_thread.h"
#include "driver/translate/operate_file.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/link.h"
#include "exchange/text_lines.h"
#include "sim_station.h"
#include "support/wait.h"

namespace driver {
namespace {

using handheldsim::SimHandheld;
using handheldsim::SimStation;

// Statuses and messages as the window would get them, in UTF-8.
struct RecordingObserver : DownloadObserver {
  // Guards every field below, because in the polling-thread tests the engine reports from another
  // thread while the test reads.
  std::mutex mutex;
  std::map<int, std::vector<std::string>> statuses;
  std::vector<std::string> messages;
  // Counts calls to Ended, so a test can wait until exactly one download has finished.
  int ended = 0;
  // Appends the text, converted from GBK to UTF-8, to the list for that handheld, keeping every
  // status in the order it came.
  void Status(size_t, int handheld, const std::string& text, bool) override {
    std::lock_guard lock(mutex);
    statuses[handheld].push_back(exchange::ToUtf8(text));
  }
  void Message(const std::string& text, const std::string& caption) override {
    std::lock_guard lock(mutex);
    messages.push_back(exchange::ToUtf8(caption) + ": " + exchange::ToUtf8(text));
  }
  void Ended() override {
    std::lock_guard lock(mutex);
    ++ended;
  }
  // Returns the newest status of a handheld, or an empty string when it has none; operator[] adds
  // an empty list for an unseen handheld.
  std::string Last(int handheld) {
    std::lock_guard lock(mutex);
    return statuses[handheld].empty() ? "" : statuses[handheld].back();
  }
};

// A broadcast record frame as the station saw it.
struct Broadcast {
  // The count bytes of a record frame: the total record count and this record's number, each as a
  // low and a high byte. A count n travels as n % 200 + 1 and n / 200 + 1, so 250 becomes (51, 2).
  int code, t_low, t_high, r_low, r_high;
  std::string text;
};

class DownloadEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs and separate tests out of each other's
    // folders.
    folder_ = ::testing::TempDir() + "/download-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clears anything left behind by an earlier run with the same name.
    std::filesystem::remove_all(folder_);
    txt_ = exchange::ExchangeFolder(folder_);
    std::filesystem::create_directories(txt_);
  }
  void TearDown() override {
    // The polling thread is stopped while the simulated stations it talks to are still running;
    // the stations go after it.
    if (thread_) thread_->Stop();
    thread_.reset();
    if (station_) station_->Stop();
    if (second_) second_->Stop();
    std::filesystem::remove_all(folder_);
  }

  // A station with these handhelds on COM1 (and with `second` a station COM2 with that
  // handheld, both stations' handhelds listed for polling); its port is opened here unless
  // a polling thread is going to open it.
  void StartStation(const std::vector<int>& handhelds, bool open = true, int second = 0) {
    std::string error;
    station_ = SimStation::Create("COM1", &error);
    ASSERT_TRUE(station_) << error;
    for (int number : handhelds) station_->AddHandheld(static_cast<uint8_t>(number));
    station_->Start();
    std::string second_device;
    if (second != 0) {
      second_ = SimStation::Create("COM2", &error);
      ASSERT_TRUE(second_) << error;
      second_->AddHandheld(static_cast<uint8_t>(second));
      second_->Start();
      second_device = second_->device();
    }
    const std::string device = station_->device();
    // Maps a port name to a pseudo-terminal. COM2 goes to the second station's device, which is
    // empty when there is none. Every other name goes to the first station.
    layer_ = std::make_unique<PortLayer>(
        [device, second_device](const std::string& name) {
          return name == "COM2" ? second_device : device;
        },
        hooks_);
    ports_.assign(1, TMComDcj{});
    ports_[0].PortName = "COM1";
    // Handheld lists are filled only when there are two stations, so the polling thread knows
    // which handhelds to poll on each port. Handheld 1 is listed as "001".
    if (second != 0) {
      for (int number : handhelds) {
        ports_[0].Handhelds.emplace_back();
        ports_[0].Handhelds.back().Number = "00" + std::to_string(number);
      }
      ports_.push_back(TMComDcj{});
      ports_[1].PortName = "COM2";
      ports_[1].Handhelds.resize(1);
      ports_[1].Handhelds[0].Number = "00" + std::to_string(second);
    }
    // Tests with a polling thread pass false, because the thread opens the port itself.
    if (open) layer_->OpenPort(ports_[0]);
  }
  // Writes a content's data file from UTF-8 lines (GBK on disk), each filled with spaces to
  // the record width as the gateway writes them, or `as_given`.
  void WriteContent(const std::string& name, const std::vector<std::string>& lines,
                    bool as_given = false) {
    exchange::Lines gbk;
    for (const std::string& line : lines) {
      gbk.push_back(exchange::ToGbk(line));
      // Looks up the content by name to get its record width. resize pads short records with
      // spaces and cuts long ones.
      for (const DownloadContent& content : DownloadContents())
        if (content.name == name && !as_given)
          gbk.back().resize(static_cast<size_t>(content.width), ' ');
    }
    ASSERT_TRUE(exchange::WriteLines(exchange::JoinPath(txt_, exchange::DataFileName(name)), gbk));
  }
  std::string FileBytes(const std::string& name) {
    std::string content;
    exchange::ReadFile(exchange::JoinPath(txt_, exchange::DataFileName(name)), content);
    return content;
  }
  DownloadChoice Choice(const std::vector<int>& handhelds, const ContentFlags& contents) {
    // The port is given as "com1" in lower case; StartDownload turns it into state_.port, which
    // SelectPort then uses.
    return DownloadChoice{handhelds, contents, "com1", txt_};
  }
  // The whole download in this thread, with the engine's waits at a hundredth.
  void Run(const std::vector<int>& handhelds, const ContentFlags& contents) {
    // An empty return means the start was accepted. No polling thread is passed, so the engine is
    // run directly below.
    ASSERT_EQ(StartDownload(state_, Choice(handhelds, contents), nullptr), "");
    layer_->SelectPort(ports_, state_.port);
    DownloadEngine engine(*layer_, state_, observer_, txt_);
    // Scales the engine's pauses and waits to a hundredth, so a download with retries finishes in
    // test time.
    engine.set_time_scale(0.01);
    engine.RunDownload();
    // Clears the active mark so that the next Run on the same state can start again.
    state_.set_active(false);
  }
  std::vector<Broadcast> Broadcasts() {
    std::vector<Broadcast> out;
    for (const Bytes& frame : station_->DriverFrames()) {
      // The second byte of a frame is its type; only broadcast record frames are kept.
      if (static_cast<uint8_t>(frame[1]) != kBroadcast) continue;
      ParsedFrame parsed = ParseFrame(kBroadcast, frame);
      EXPECT_TRUE(parsed.valid);
      const Bytes& p = parsed.payload;
      // The payload begins with the four count bytes: total low and high, then record low and
      // high. The record text follows.
      out.push_back({parsed.code, static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[1]),
                     static_cast<uint8_t>(p[2]), static_cast<uint8_t>(p[3]), p.substr(4)});
    }
    return out;
  }
  // What a handheld stored of a content, joined as a data file is.
  std::string Stored(int handheld, int code) {
    std::string joined;
    // Reads the handheld's stored file inside With, under the station's own control of its
    // handhelds.
    station_->With(static_cast<uint8_t>(handheld),
                   [&](SimHandheld& h) { joined = h.download().StoredFile(code); });
    return joined;
  }

  std::string folder_, txt_;
  RadioHooks hooks_;
  std::unique_ptr<SimStation> station_;
  std::unique_ptr<SimStation> second_;
  std::unique_ptr<PortLayer> layer_;
  std::vector<TMComDcj> ports_;
  std::unique_ptr<TReadThread> thread_;
  DownloadState state_;
  RecordingObserver observer_;
};

ContentFlags Named(const std::vector<std::string>& names) {
  std::string unknown;
  // An unknown name fails the test, and an empty flag set is returned so that the caller still
  // gets a value.
  auto flags = FlagsFromNames(names, &unknown);
  EXPECT_TRUE(flags) << unknown;
  return flags.value_or(ContentFlags{});
}

TEST_F(DownloadEngineTest, EachChoiceSendsItsContentsInOrderUnderTheirCodesAndWidths) {
  StartStation({1});
  // Records are written unpadded (as_given), so the width check below shows that the engine pads
  // them itself.
  for (const DownloadContent& content : DownloadContents())
    WriteContent(std::string(content.name), {std::string(content.name) + "1", "x"}, true);
  struct Case {
    std::vector<std::string> names;
    std::vector<int> codes;  // in the order sent
  } cases[] = {
      {{"菜品套餐"}, {6, 7}},
      {{"推荐菜品"}, {8, 9}},
      {{"新改菜品", "菜品类别"}, {4, 13}},
      {{}, {3, 4, 5, 6, 7, 10, 11}},  // the gateway's files
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.empty() ? "default" : c.names.front());
    // Frames pile up across runs on the same station, so only those after this mark belong to the
    // current case.
    const size_t before = Broadcasts().size();
    Run({1}, c.names.empty() ? GatewayContents() : Named(c.names));
    std::vector<Broadcast> sent = Broadcasts();
    std::vector<int> codes;
    for (size_t i = before; i < sent.size(); ++i) {
      // Runs of the same code collapse into one entry, which leaves the contents in the order they
      // were sent.
      if (codes.empty() || codes.back() != sent[i].code) codes.push_back(sent[i].code);
      // Codes are one-based, so code n is the content at index n - 1. Its width must equal the
      // length of every record text.
      const DownloadContent* content = ContentAt(sent[i].code - 1);
      ASSERT_NE(content, nullptr);
      EXPECT_EQ(sent[i].text.size(), static_cast<size_t>(content->width));
    }
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(observer_.Last(1), "下载成功!");
  }
  // A record is padded with spaces to its content's width.
  EXPECT_EQ(Stored(1, 4), exchange::ToGbk("菜品类别1   \r\nx           \r\n"));
}

TEST_F(DownloadEngineTest, CountsAbove199TravelInBase200PlusOneAndAllRecordsArrive) {
  StartStation({1});
  std::vector<std::string> lines;
  // Each name is 10 GBK bytes, for example "类1001名称". WriteContent pads it to the category width
  // of 12.
  for (int i = 1; i <= 250; ++i) lines.push_back("类" + std::to_string(1000 + i) + "名称");
  WriteContent("菜品类别", lines);
  Run({1}, Named({"菜品类别"}));
  std::vector<Broadcast> sent = Broadcasts();
  ASSERT_EQ(sent.size(), 250u);
  for (const Broadcast& b : sent)
    EXPECT_EQ(std::make_pair(b.t_low, b.t_high), std::make_pair(51, 2));
  // Record 199 still fits in the low byte, giving (200, 1). Record 200 wraps the low byte back to
  // 1 and raises the high byte to 2.
  EXPECT_EQ(std::make_pair(sent[198].r_low, sent[198].r_high), std::make_pair(200, 1));  // 199
  EXPECT_EQ(std::make_pair(sent[199].r_low, sent[199].r_high), std::make_pair(1, 2));    // 200
  EXPECT_EQ(std::make_pair(sent[249].r_low, sent[249].r_high), std::make_pair(51, 2));   // 250
  EXPECT_TRUE(Stored(1, 4) == FileBytes("菜品类别"));
  EXPECT_EQ(observer_.Last(1), "下载成功!");
  // Searching, found, then the progress naming the content and counting the records.
  std::lock_guard lock(observer_.mutex);
  const auto& seen = observer_.statuses[1];
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 3),
            (std::vector<std::string>{"正在搜索中...", "正准备下载",
                                      "正在下载...          菜品类别数据  1/250"}));
  EXPECT_NE(std::find(seen.begin(), seen.end(), "正在下载...          菜品类别数据  200/250"),
            seen.end());
}

TEST_F(DownloadEngineTest, AnEmptyDataFileSendsOneBlankRecord) {
  StartStation({1});
  // An empty line list writes an empty data file.
  WriteContent("退菜理由", {});
  Run({1}, Named({"退菜理由"}));
  std::vector<Broadcast> sent = Broadcasts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, 11);
  // A total of 1 and record 1 both encode as (1 + 1, 0 + 1), that is (2, 1).
  EXPECT_EQ(std::make_tuple(sent[0].t_low, sent[0].t_high, sent[0].r_low, sent[0].r_high),
            std::make_tuple(2, 1, 2, 1));
  // The blank record is 22 spaces, the width of code 11, ended by CRLF as in the data files.
  EXPECT_EQ(Stored(1, 11), std::string(22, ' ') + "\r\n");
}

TEST_F(DownloadEngineTest, AMissingDataFileOrNoChoiceRefusesTheStart) {
  StartStation({1});
  // Only the category file exists, so choosing 包房名称 as well names its missing file.
  WriteContent("菜品类别", {"01凉菜"});
  EXPECT_EQ(exchange::ToUtf8(
                StartDownload(state_, Choice({1}, Named({"菜品类别", "包房名称"})), nullptr)),
            "数据文件缺失或不能读取: 包房名称表.TXT。请先写出数据文件(例如 KelmarHand "
            "--write-files)再下载。");
  EXPECT_EQ(exchange::ToUtf8(StartDownload(state_, Choice({}, Named({"菜品类别"})), nullptr)),
            "请选中要接收的点菜机!");
  EXPECT_EQ(exchange::ToUtf8(StartDownload(state_, Choice({1}, ContentFlags{}), nullptr)),
            "请选中需要下载的内容!");
  // A refused start leaves the state neither flagged nor active, so a later start is not blocked.
  EXPECT_FALSE(state_.flag());
  EXPECT_FALSE(state_.active());
}

TEST_F(DownloadEngineTest, AFrameByteInARecordOrACountTheFrameCannotCarryRefusesTheStart) {
  StartStation({1});
  // The count the frame still carries, and the first one it cannot: its second byte would
  // be the end byte.
  EXPECT_EQ(
      DownloadRecordFrame(4, static_cast<int>(exchange::kMaxDataFileRecords), 1, "").substr(6, 2),
      "\xC8\xFE");
  EXPECT_EQ(DownloadRecordFrame(4, static_cast<int>(exchange::kMaxDataFileRecords) + 1, 1, "")
                .substr(6, 2),
            std::string("\x01\xFF", 2));
  auto write = [&](const std::string& name, const exchange::Lines& gbk) {
    ASSERT_TRUE(exchange::WriteLines(exchange::JoinPath(txt_, exchange::DataFileName(name)), gbk));
  };
  // "01凉菜" is 6 GBK bytes; 6 spaces make the 12-byte category record.
  const std::string category = exchange::G("01凉菜") + std::string(6, ' ');  // 12 bytes
  // Exactly the largest record count that is accepted; too_many adds one more record.
  const exchange::Lines many(exchange::kMaxDataFileRecords, category);
  exchange::Lines too_many = many;
  too_many.push_back(category);
  struct Case {
    const char* name;
    exchange::Lines categories;  // 菜品类别, 12-byte records
    exchange::Lines dishes;      // 菜品, 100-byte records
    std::string said;            // UTF-8; empty: the download starts
  } cases[] = {
      {"a NUL byte in a dish name",
       {category},
       {std::string(100, 'a'),
        exchange::G("10102夫妻") + std::string(1, '\0') + exchange::G("肺片")},
       "菜品(菜品表.TXT)第2条记录第10个字节是帧字节0x00，手持机收不到这条记录，请重新写出数据文件"
       "(例如 KelmarHand --write-files)。\n下载未开始。"},
      {"0xFF in a dish record, and too many category records",
       too_many,
       {category.substr(0, 11) + "\xFF"},
       "菜品(菜品表.TXT)第1条记录第12个字节是帧字节0xFF，手持机收不到这条记录，请重新写出数据文"
       "件(例如 KelmarHand --write-files)。\n菜品类别(菜品类别表.TXT)有50800条记录，一次下载最多"
       "能传50799条，请按类别分次写出和下载(KelmarHand --write-files 类别...)。\n下载未开始。"},
      {"0xFF beyond the width is never sent", many, {std::string(100, 'a') + "\xFF"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("菜品类别", c.categories);
    write("菜品", c.dishes);
    const std::string said =
        exchange::ToUtf8(StartDownload(state_, Choice({1}, Named({"菜品", "菜品类别"})), nullptr));
    if (c.said.empty()) {
      EXPECT_EQ(said, "");
      EXPECT_TRUE(state_.flag());
      // This case was accepted, so its state is stopped and made inactive before the next case
      // reuses it.
      state_.Stop();
      state_.set_active(false);
      continue;
    }
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_FALSE(state_.flag());
    EXPECT_FALSE(state_.active());
  }
  // StartDownload itself sends nothing: neither the refused cases nor the accepted one put a frame
  // on the line.
  EXPECT_TRUE(station_->DriverFrames().empty());
}

TEST_F(DownloadEngineTest, AHandheldThatNeverConfirmsDropsOutAfterThirtyPolls) {
  WriteContent("菜品类别", {"01凉菜", "02热菜"});
  // Every record reaches handheld 2 damaged; with a second handhelds the others go on,
  // alone the download stops with the operator message.
  struct Case {
    std::vector<int> handhelds;
    std::string last_of_1;
    std::vector<std::string> messages;
  } cases[] = {{{1, 2}, "下载成功!", {}}, {{2}, "", {"提示: 下载失败!"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handhelds.size());
    StartStation(c.handhelds);
    // More damaged records than the test ever sends, so handheld 2 never confirms one.
    station_->With(2, [](SimHandheld& h) { h.download().DamageRecords(1000); });
    observer_.messages.clear();
    observer_.statuses.clear();
    Run(c.handhelds, Named({"菜品类别"}));
    std::vector<Broadcast> sent = Broadcasts();
    // Record 1 once and again after each of 29 failed polls; then the next record, if anybody
    // is left to take it.
    EXPECT_EQ(
        std::count_if(sent.begin(), sent.end(), [](const Broadcast& b) { return b.r_low == 2; }),
        30);
    // With a handheld still in, the second category record goes out once more. Alone, nothing
    // follows the 30 sends.
    EXPECT_EQ(sent.size(), c.handhelds.size() == 2 ? 31u : 30u);
    EXPECT_EQ(observer_.Last(2), "下载失败!");
    EXPECT_EQ(observer_.Last(1), c.last_of_1);
    EXPECT_EQ(observer_.messages, c.messages);
    // Stops this case's station before the next StartStation replaces it.
    station_->Stop();
  }
}

// The polling thread's download mode, with a stand-in gateway on the link that echoes the
// go-ahead or not.
class DownloadModeTest : public DownloadEngineTest {
 protected:
  void StartThread(bool echo) {
    std::string error;
    // A gateway number derived from the process id, so parallel test processes bind different link
    // endpoints.
    const int64_t number = 800000 + ::getpid() % 100000;
    gateway_number_ = number;
    gateway_ = exchange::LinkEndpoint::Bind(folder_, std::to_string(number), &error);
    ASSERT_TRUE(gateway_) << error;
    // Errors logged by the driver are collected in log_ under the observer's mutex, which is also
    // taken when log_ is read.
    hooks_.log_error = [this](const std::string& text) {
      std::lock_guard lock(observer_.mutex);
      log_.push_back(exchange::ToUtf8(text));
    };
    // Set before the download so that a test can check the value is the same once polling resumes.
    layer_->set_wait_time(60);
    thread_ = std::make_unique<TReadThread>(ports_, *layer_, hooks_);
    thread_->SetModeWork(nullptr, [this](const TMComDcj& station, exchange::ThreadQueue& queue) {
      // The go-ahead comes on the queue of the station that downloads.
      DownloadModeContext context{txt_,
                                  [this, &queue](const std::function<bool()>& stopped) {
                                    // The station's own queue is handed to the ping, so the echo
                                    // posted to the thread can reach the station that waits for
                                    // it.
                                    return TOperateFile(folder_, gateway_number_, queue)
                                        .Ping(TOperateFile::kPingWait, stopped);
                                  },
                                  hooks_.log_error};
      RunDownloadMode(station, *layer_, state_, observer_, context);
    });
    gateway_thread_ = std::thread([this, echo] {
      while (!stop_gateway_) {
        // Waits in slices of 50, so that setting stop_gateway_ ends the loop soon after.
        auto message = gateway_->Wait(50);
        if (!message || message->lparam != exchange::kLinkPing) continue;
        ++pings_;
        // The window forwards the gateway's echo to the polling thread.
        if (echo) thread_->Post({exchange::kThreadPing, 0, exchange::kLinkPing});
      }
    });
    // The translator does nothing with requests and has no hotel name, so polling runs without any
    // gateway data.
    thread_->Resume([](exchange::ThreadQueue&) { return std::make_unique<NoTranslator>(); });
  }
  void TearDown() override {
    // This thread posts to thread_, so it is joined before the base TearDown stops and destroys
    // thread_.
    stop_gateway_ = true;
    if (gateway_thread_.joinable()) gateway_thread_.join();
    DownloadEngineTest::TearDown();
  }
  bool Ended() {
    return testing_support::WaitUntil(
        [this] {
          std::lock_guard lock(observer_.mutex);
          // Exactly one end: a second one would mean the download ended twice.
          return observer_.ended == 1;
        },
        std::chrono::seconds(20));
  }

  struct NoTranslator : RequestTranslator {
    void Translate(TMComDcj&, TDcjXx&, PollingActions&) override {}
    std::optional<std::string> ReadHotelName() override { return std::nullopt; }
  };
  std::atomic<int64_t> gateway_number_{0};
  std::unique_ptr<exchange::LinkEndpoint> gateway_;
  std::thread gateway_thread_;
  std::atomic<bool> stop_gateway_{false};
  std::atomic<int> pings_{0};
  std::vector<std::string> log_;
};

TEST_F(DownloadModeTest, WithTheGoAheadTheDownloadRunsAndPollingResumes) {
  StartStation({1}, false);
  WriteContent("包房名称", {"201 大厅1号", "202 大厅2号"});
  StartThread(true);
  ASSERT_EQ(StartDownload(state_, Choice({1}, Named({"包房名称"})), thread_.get()), "");
  ASSERT_TRUE(Ended());
  // One ping per download: the echoed go-ahead is enough, and nothing is asked again.
  EXPECT_EQ(pings_, 1);
  EXPECT_EQ(observer_.Last(1), "下载成功!");
  EXPECT_EQ(Stored(1, 5), FileBytes("包房名称"));
  EXPECT_TRUE(testing_support::WaitUntil([&] { return thread_->mode() == TReadThread::kPolling; }));
  // The download changes nothing lasting in the port layer's wait time.
  EXPECT_EQ(layer_->wait_time(), 60);
  EXPECT_FALSE(state_.active());
  // A download cannot start during a test.
  thread_->SetMode(TReadThread::kTesting);
  EXPECT_EQ(
      exchange::ToUtf8(StartDownload(state_, Choice({1}, Named({"包房名称"})), thread_.get())),
      "请先停止测试!");
  thread_->SetMode(TReadThread::kPolling);
}

TEST_F(DownloadModeTest, ADownloadOnCom1LeavesCom2Polling) {
  StartStation({1}, false, 3);
  WriteContent("包房名称", {"201 大厅1号"});
  StartThread(false);
  ASSERT_EQ(StartDownload(state_, Choice({1}, Named({"包房名称"})), thread_.get()), "");
  // COM1 awaits the gateway's go-ahead: it polls no more, while COM2 is polled on.
  ASSERT_TRUE(testing_support::WaitUntil([&] { return pings_ == 1; }));
  auto polls = [](SimStation& station, uint8_t address) {
    const std::vector<Bytes> frames = station.DriverFrames();
    // Counts poll frames the driver sent to one address on that station.
    return std::count(frames.begin(), frames.end(), ControlFrame(address, kCodePoll));
  };
  const auto com1_polls = polls(*station_, 1);
  const auto com2_polls = polls(*second_, 3);
  EXPECT_TRUE(testing_support::WaitUntil([&] { return polls(*second_, 3) > com2_polls + 5; }))
      << "COM2 is not polled during the download on COM1";
  // No new polls to handheld 1 while COM1 waits for the go-ahead.
  EXPECT_EQ(polls(*station_, 1), com1_polls);
  // The go-ahead reaches the station that downloads.
  thread_->Post({exchange::kThreadPing, 0, exchange::kLinkPing});
  ASSERT_TRUE(Ended());
  EXPECT_EQ(observer_.Last(1), "下载成功!");
  EXPECT_EQ(Stored(1, 5), FileBytes("包房名称"));
  // After the download, COM1 returns to polling.
  EXPECT_TRUE(testing_support::WaitUntil([&] { return polls(*station_, 1) > com1_polls; }));
}

TEST_F(DownloadModeTest, WithoutTheGoAheadNothingIsSentAndEveryHandheldSaysWhy) {
  StartStation({1, 2}, false);
  WriteContent("包房名称", {"201 大厅1号"});
  StartThread(false);
  ASSERT_EQ(StartDownload(state_, Choice({1, 2}, Named({"包房名称"})), thread_.get()), "");
  ASSERT_TRUE(Ended());
  // No record goes out without the go-ahead, and every chosen handheld gets the same reason.
  EXPECT_TRUE(Broadcasts().empty());
  EXPECT_EQ(observer_.Last(1), "网关无应答,下载未开始");
  EXPECT_EQ(observer_.Last(2), "网关无应答,下载未开始");
  std::lock_guard lock(observer_.mutex);
  ASSERT_EQ(log_.size(), 1u);
  // One log entry, naming the 5-second wait and the port.
  EXPECT_NE(log_[0].find("网关5秒内未允许下载"), std::string::npos) << log_[0];
  EXPECT_NE(log_[0].find("com1"), std::string::npos) << log_[0];
}

TEST_F(DownloadModeTest, StoppingWhileAwaitingTheGoAheadEndsAtOnce) {
  StartStation({1}, false);
  WriteContent("包房名称", {"201 大厅1号"});
  StartThread(false);
  ASSERT_EQ(StartDownload(state_, Choice({1}, Named({"包房名称"})), thread_.get()), "");
  ASSERT_TRUE(testing_support::WaitUntil([&] { return pings_ == 1; }));
  const auto stopped = std::chrono::steady_clock::now();
  // The window's button during a download is the stop button.
  EXPECT_EQ(StartDownload(state_, Choice({1}, Named({"包房名称"})), thread_.get()), "");
  ASSERT_TRUE(Ended());
  // Well below the 5-second wait for the go-ahead, so the stop cut that wait short.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(2));
  EXPECT_EQ(observer_.Last(1), "用户终止");
  // A stop by the user is not logged as the gateway failing to answer.
  EXPECT_TRUE(log_.empty());
}

}  // namespace
}  // namespace driver
