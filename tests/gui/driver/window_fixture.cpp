#include "gui/driver/window_fixture.h"

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <filesystem>

#include "driver/admin/settings_file.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "sim_device_files.h"

namespace driver {
namespace {

// Only one QApplication may exist per process, so it is made on first use and never deleted; argc
// and argv are static because Qt keeps references to them for the application's lifetime.
QApplication& Application() {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "driver_window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}

}  // namespace

void WindowFixture::SetUp() {
  Application();
  // The pid and test name keep folders apart, e.g. TempDir()/window-1234-LogsIn/; remove_all
  // clears what an earlier run with the same name left.
  folder_ = ::testing::TempDir() + "/window-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
  std::filesystem::remove_all(folder_);
  txt_ = exchange::ExchangeFolder(folder_);
  std::filesystem::create_directories(txt_);
  // The gateway's endpoint carries this process's number, so that its messages come from
  // the gateway as far as the link can tell.
  std::string error;
  gateway_ = exchange::LinkEndpoint::Bind(folder_, std::to_string(::getpid()), &error);
  ASSERT_TRUE(gateway_) << error;
  // Echoes the request's first line, so it needs a non-empty request; RunGateway skips empty ones.
  answer_ = [](const exchange::Lines& request) { return exchange::Lines{request.front(), "OK"}; };
  // Started last, once gateway_ and answer_ exist, since the thread reads both at once.
  gateway_thread_ = std::thread([this] { RunGateway(); });
}

void WindowFixture::TearDown() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget)) box->close();
  // The window holds references to the runtime and link, so polling stops and the window goes
  // before the runtime.
  if (window_) window_->StopPolling();
  window_.reset();
  runtime_.reset();
  gateway_stop_ = true;
  if (gateway_thread_.joinable()) gateway_thread_.join();
  // Stations stop only after nothing polls their ports any more.
  for (auto& [name, station] : stations_) station->Stop();
  // Runs events queued during teardown before their folder is removed.
  QApplication::processEvents();
  std::filesystem::remove_all(folder_);
}

void WindowFixture::Start(const std::map<std::string, std::vector<int>>& stations) {
  handheldsim::DeviceFiles device_files;
  const SettingsFile settings(folder_ + "Orvex.dat");
  for (const auto& [port, numbers] : stations) {
    std::string error;
    auto station = handheldsim::SimStation::Create(port, &error);
    ASSERT_TRUE(station) << error;
    device_files.AddStation(port);
    for (int number : numbers) {
      station->AddHandheld(static_cast<uint8_t>(number));
      device_files.AddHandheld(number);
    }
    // Maps the port name to the station's device path in the driver's settings file.
    ASSERT_TRUE(settings.WriteSetting(port, station->device()));
    station->Start();
    stations_[port] = std::move(station);
  }
  // A generous answer wait, so that a loaded machine answering late changes no count.
  ASSERT_TRUE(settings.WriteSetting(exchange::G("点菜机无应答间隔时间"), "200"));
  // Written once, after every station and handheld has been added.
  ASSERT_TRUE(device_files.Write(txt_));

  // The second argument stays in 900000..999999, e.g. pid 123456 gives 900000 + 23456 = 923456;
  // the pid is the gateway's number.
  link_ = std::make_unique<DriverLink>(folder_, 900000 + ::getpid() % 100000, ::getpid());
  runtime_ = std::make_unique<DriverRuntime>(folder_, folder_ + "Orvex", *link_);
  window_ = std::make_unique<DriverWindow>(*runtime_, *link_, folder_);
  runtime_->Start();
  window_->StartHidden();
}

// The condition is tested before any wait, so one that already holds returns at once; the time is
// checked only after it fails, so a condition met at the deadline still counts.
bool WindowFixture::Until(const std::function<bool()>& condition, int limit_ms) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > limit_ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qWait(5);
  }
  return true;
}

// Takes the first visible box and closes it; `buttons` is left untouched when no box appears.
QString WindowFixture::TakeMessage(int limit_ms, QString* buttons) {
  QString text;
  Until(
      [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          auto* box = qobject_cast<QMessageBox*>(widget);
          if (box == nullptr || !box->isVisible()) continue;
          text = box->text();
          if (buttons != nullptr) {
            QStringList texts;
            for (QAbstractButton* button : box->buttons()) texts << button->text();
            *buttons = texts.join(' ');
          }
          box->close();
          return true;
        }
        return false;
      },
      limit_ms);
  return text;
}

void WindowFixture::LogIn() {
  ASSERT_TRUE(Until([&] { return window_->login_dialog() != nullptr; }));
  LoginDialog* dialog = window_->login_dialog();
  QTest::keyClicks(dialog->operator_field(), "8001");
  QTest::keyClicks(dialog->password_field(), "pass");
  QTest::mouseClick(dialog->ok_button(), Qt::LeftButton);
  // On failure the text of any box the window showed, such as a refusal, is added to the report.
  ASSERT_TRUE(Until([&] { return window_->logged_in(); })) << TakeMessage(100).toStdString();
}

void WindowFixture::Deliver(const exchange::LinkMessage& message) {
  exchange::LinkMessage from_gateway = message;
  // The link accepts messages only from its gateway's number, so the sender becomes this process.
  from_gateway.sender = ::getpid();
  // A queued call runs OnMessage on the window's thread; from_gateway is captured by value because
  // the argument may be gone by then.
  QMetaObject::invokeMethod(
      window_.get(), [this, from_gateway] { link_->OnMessage(from_gateway); },
      Qt::QueuedConnection);
}

void WindowFixture::RunGateway() {
  while (!gateway_stop_) {
    // The 20 ms wait bounds how long TearDown waits after setting gateway_stop_; non-link
    // messages, and any while there is no window, are dropped.
    auto message = gateway_->Wait(20);
    if (!message || message->msg != exchange::kWmLink || !window_) continue;
    const int64_t code = message->lparam;
    if (code == exchange::kLinkPing) {  // the download go-ahead: echoed
      Deliver({exchange::kWmLink, 0, exchange::kLinkPing});
      continue;
    }
    if (code == exchange::kLinkLogin) {
      const std::string path = exchange::JoinPath(txt_, exchange::kLoginCheckFile);
      exchange::Lines lines;
      exchange::ReadLines(path, lines);
      {
        std::lock_guard lock(mutex_);
        login_lines_.push_back(lines.empty() ? std::string() : lines.front());
      }
      // kSilent records the login line but writes no answer and sends nothing, so the window keeps
      // waiting.
      if (login_answer_ == LoginAnswer::kSilent) continue;
      exchange::WriteLines(path, {login_answer_ == LoginAnswer::kAccept ? "1" : "0"});
      Deliver({exchange::kWmLink, 0, exchange::kLinkLogin});
      continue;
    }
    exchange::Lines request;
    // A missing or empty request gets no reply and no message back.
    if (!exchange::ReadLines(exchange::JoinPath(txt_, exchange::RequestFileName(code)), request) ||
        request.empty())
      continue;
    exchange::Lines reply;
    {
      // Tests may replace answer_ while this thread runs, hence the lock.
      std::lock_guard lock(mutex_);
      reply = answer_(request);
    }
    // The reply is written before Deliver, so the window finds it when told.
    exchange::WriteLines(exchange::JoinPath(txt_, exchange::ReplyFileName(code)), reply);
    Deliver({exchange::kWmLink, 0, code});
  }
}

}  // namespace driver
