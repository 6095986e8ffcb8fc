// Every wait of the tests: for something to happen, or for a process to end.
// Each has a bound and, past it, fails the test saying what it waited for, so a
// fault shows as a message instead of a run that hangs until ctest kills it.
// The bounds lie far above what any of these waits takes even on a machine
// slowed by sanitizers with every core busy: only a fault reaches them, and
// they fire well before ctest's own time-out.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <source_location>
#include <sstream>
#include <string>
#include <thread>

#ifdef QT_CORE_LIB
#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#endif
#ifdef QT_WIDGETS_LIB
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#endif

inline constexpr std::chrono::milliseconds kWaitBound = std::chrono::seconds(60);

// How a wait goes: its bound, how often it looks, and whether on the
// program's thread the program's events run meanwhile.
struct Wait {
  std::chrono::milliseconds bound = kWaitBound;
  std::chrono::milliseconds every{1};
  enum Events { Run, Hold } events = Run;
};

inline std::string timedOut(std::chrono::milliseconds bound, const std::string& what) {
  std::ostringstream s;
  s << "timed out after " << bound.count() / 1000.0 << " s waiting for " << what;
  return s.str();
}

// True once `done()` holds. Past the bound the test fails where it waited,
// saying what for, and this returns false. Callable from any thread.
template <class Done>
bool waitUntil(Done&& done, const std::string& what, const Wait& how = {},
               const std::source_location where = std::source_location::current()) {
  const auto end = std::chrono::steady_clock::now() + how.bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) {
      ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << timedOut(how.bound, what);
      return false;
    }
#ifdef QT_CORE_LIB
    const QCoreApplication* app = QCoreApplication::instance();
    if (how.events == Wait::Run && app && QThread::currentThread() == app->thread()) QCoreApplication::processEvents();
#endif
    std::this_thread::sleep_for(how.every);
  }
  return true;
}

#ifdef QT_CORE_LIB
// True once the started `process` has ended; past `bound` the test fails,
// naming it by `what`, and the process is killed.
inline bool waitFinished(QProcess& process, const std::string& what, std::chrono::milliseconds bound = kWaitBound,
                         const std::source_location where = std::source_location::current()) {
  if (process.waitForFinished(static_cast<int>(bound.count()))) return true;
  const char* file = where.file_name();
  const int line = static_cast<int>(where.line());
  if (process.state() == QProcess::NotRunning) {
    ADD_FAILURE_AT(file, line) << what << " did not run: " << process.errorString().toStdString();
    return false;
  }
  ADD_FAILURE_AT(file, line) << timedOut(bound, what + " to end");
  process.kill();
  process.waitForFinished();
  return false;
}

// Runs `program` to its end, its output going where the test's goes: its exit
// code, or -1 when it did not end by itself (which fails the test unless it crashed).
inline int runToEnd(const QString& program, const QStringList& args, std::chrono::milliseconds bound = kWaitBound,
                    const std::source_location where = std::source_location::current()) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  p.start(program, args);
  if (!waitFinished(p, program.toStdString(), bound, where)) return -1;
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
#endif

#ifdef QT_WIDGETS_LIB
// Answers the next modal window of type T as a user would, from inside the
// event loop that window runs: armed before the command that shows it, it
// looks for the window every `how.every`. Past the bound without the window,
// or with the window still up a bound after its answer, the test fails at the
// line that armed it, saying what it waited for, and the modal window holding
// the test is closed so the test goes on. A window that has not come by the
// end of the scope fails the test there as well. Kept in a variable: a
// temporary would stop looking at the end of its statement.
template <class T = QWidget>
class [[nodiscard]] WhenShown {
 public:
  WhenShown(std::function<void(T&)> answer, const std::string& what, const Wait& how = {},
            const std::source_location where = std::source_location::current())
      : w_(std::make_unique<Watch>(std::move(answer), what, how.bound, where)) {
    Watch* w = w_.get();
    QObject::connect(&w->timer, &QTimer::timeout, [w] { w->look(); });
    w->timer.start(static_cast<int>(how.every.count()));
  }
  WhenShown(WhenShown&&) noexcept = default;
  ~WhenShown() {
    if (w_ && !w_->answered && !w_->failed)
      ADD_FAILURE_AT(w_->where.file_name(), static_cast<int>(w_->where.line())) << w_->what << " did not show";
  }
  // Whether the window came and was answered.
  bool answered() const { return w_->answered; }

 private:
  struct Watch {
    Watch(std::function<void(T&)> a, const std::string& w, std::chrono::milliseconds b, std::source_location at)
        : answer(std::move(a)), what(w), bound(b), where(at), end(std::chrono::steady_clock::now() + b) {}
    QTimer timer;
    std::function<void(T&)> answer;
    std::string what;
    std::chrono::milliseconds bound;
    std::source_location where;
    std::chrono::steady_clock::time_point end;
    QPointer<T> shown;
    bool answered = false, failed = false;

    void report(const std::string& why) {
      failed = true;
      timer.stop();
      ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << timedOut(bound, why);
    }
    static void close(QWidget* modal) {
      if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
      else if (modal) modal->close();
    }
    void look() {
      const bool late = std::chrono::steady_clock::now() >= end;
      if (!answered) {
        if (T* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
          answered = true;
          shown = d;
          end = std::chrono::steady_clock::now() + bound;
          answer(*d);  // Qt holds this timer while its call runs, nested loops or not
        } else if (late) {
          report(what + " to show");
          close(QApplication::activeModalWidget());
        }
      } else if (!shown || !shown->isVisible()) {
        timer.stop();
      } else if (late) {
        report(what + " to close after its answer");
        close(shown);
      }
    }
  };
  std::unique_ptr<Watch> w_;
};
#endif
