// A pseudo-terminal pair and an instrument that sends files over it with
// YMODEM, scripted per test and run on its own thread. The program opens the
// pair's device as a serial port; the sender works the other end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "../support/WaitUntil.h"  // found from here by the benchmarks too

namespace sim {

constexpr uint8_t SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18, BS = 0x08, CRQ = 'C';

// Written here from the protocol's definition, apart from the program's own.
inline uint16_t crc16(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= static_cast<uint16_t>(p[i] << 8);
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

class Pty {
 public:
  Pty() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
    // Writes never block: a program that stopped reading must not hold a test.
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    path_ = name;
  }
  ~Pty() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  bool ok() const { return !path_.empty(); }
  // The instrument goes away: the program's end of the line hangs up.
  void unplug() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  const std::string& path() const { return path_; }
  int master() const { return master_; }

  // Whether the program has taken off the line all that was sent to it (a
  // poll first hands the program's end whatever the line still carries).
  bool taken() const {
    pollfd p{slave_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
  }
  // Whether something sent is there for the program to read.
  bool arrived() const { return !taken(); }

 private:
  int master_ = -1, slave_ = -1;  // the slave stays open so the line never hangs up
  std::string path_;
};

// The instrument's end of the line: single reads with a time-out, writes,
// and a record of every byte the program sent. Once the test is done with the
// program (it joins the sender), reads no longer wait for more.
class Line {
 public:
  explicit Line(int fd) : fd_(fd) {}

  // Next byte from the program, or -1 after `ms` without one, or at once when
  // nothing waits and the test is done with the program.
  int get(int ms = 30000) {
    pollfd p{fd_, POLLIN, 0};
    for (int waited = 0;; waited += kSlice) {
      const int slice = std::max(0, std::min(kSlice, ms - waited));
      if (::poll(&p, 1, ended_ ? 0 : slice) > 0) break;
      if (ended_ || waited >= ms) return -1;
    }
    if (!(p.revents & POLLIN)) return -1;
    uint8_t b = 0;
    if (::read(fd_, &b, 1) != 1) return -1;
    std::lock_guard<std::mutex> lock(m_);
    got_.push_back(static_cast<char>(b));
    return b;
  }
  // Reads until `b` arrives; false if anything else or nothing comes first.
  bool expect(uint8_t b, int ms = 30000) { return get(ms) == b; }
  // Everything the program sent, once the test is done with the program and
  // nothing more waits on the line. A program that never stops sending fails
  // the test where it was listened to, past the bound.
  std::string listen(const std::source_location where = std::source_location::current()) {
    waitUntil([this] { return get() < 0; }, "the program to stop sending", Wait{.every = std::chrono::milliseconds(0)},
              where);
    return received();
  }

  // The test is done with the program, or starts with it again.
  void end(bool ended) { ended_ = ended; }

  // Gives up on what the program does not take within two seconds.
  void put(const std::string& bytes) {
    size_t done = 0;
    for (int waits = 0; done < bytes.size() && waits < 20;) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 100);
        ++waits;
        continue;
      }
      done += static_cast<size_t>(n);
    }
  }
  void put(uint8_t b) { put(std::string(1, static_cast<char>(b))); }

  std::string received() {
    std::lock_guard<std::mutex> lock(m_);
    return got_;
  }

 private:
  static constexpr int kSlice = 20;
  int fd_;
  std::atomic<bool> ended_{false};
  std::mutex m_;
  std::string got_;
};

// One block as it goes on the wire; `damage` spoils it in one way.
enum class Damage { None, Crc, Complement, Short };
inline std::string block(uint8_t n, const std::string& data, size_t size, Damage damage = Damage::None) {
  std::string payload = data.substr(0, size);
  payload.resize(size, '\x1a');
  std::string b;
  b.push_back(static_cast<char>(size == 128 ? SOH : STX));
  b.push_back(static_cast<char>(n));
  b.push_back(static_cast<char>(damage == Damage::Complement ? n : 255 - n));
  b += payload;
  uint16_t crc = crc16(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  if (damage == Damage::Crc) crc ^= 0x0100;
  b.push_back(static_cast<char>(crc >> 8));
  b.push_back(static_cast<char>(crc & 0xFF));
  if (damage == Damage::Short) b.resize(b.size() / 2);
  return b;
}

inline std::string headerData(const std::string& name, const std::string& sizeText) {
  std::string d = name;
  d.push_back('\0');
  d += sizeText;
  d.push_back('\0');
  return d;
}

struct FileToSend {
  std::string name = "record.bin";
  std::string data;
  size_t blockSize = 1024;
  std::string sizeText;      // empty: the data's size
  bool sendHeader = true;
  int damagedBlock = -1;     // this data block (from 1) goes out damaged once, then whole
  Damage damage = Damage::None;
  int repeatedBlock = -1;    // this data block goes twice, as if its ACK were lost
  int silentAfter = -1;      // the sender stops answering after this many data blocks
  std::string nextName;      // the closing block offers a further file of this name
  size_t headerSize = 128;   // 1024 for a name too long for a short block
  int damagedClosing = 0;    // the closing block goes out damaged this many times first
};

// Sends one block until it is acknowledged; false when the program stops answering.
inline bool sendUntilAck(Line& l, const std::string& wire, int tries = 8) {
  for (int i = 0; i < tries; ++i) {
    l.put(wire);
    int a = l.get();
    if (a == ACK) return true;
    if (a != NAK) return false;
  }
  return false;
}

// A well-behaved instrument, apart from what `f` asks it to do wrong.
inline bool sendFile(Line& l, const FileToSend& f) {
  if (!l.expect(CRQ)) return false;
  if (f.sendHeader) {
    const std::string size = f.sizeText.empty() && f.data.size() ? std::to_string(f.data.size()) : f.sizeText;
    if (!sendUntilAck(l, block(0, headerData(f.name, size), f.headerSize))) return false;
    if (!l.expect(CRQ)) return false;
  }
  const size_t count = (f.data.size() + f.blockSize - 1) / f.blockSize;
  for (size_t k = 1; k <= count; ++k) {
    if (f.silentAfter >= 0 && static_cast<int>(k) > f.silentAfter) return true;
    const std::string chunk = f.data.substr((k - 1) * f.blockSize, f.blockSize);
    const uint8_t n = static_cast<uint8_t>(k & 0xFF);
    if (static_cast<int>(k) == f.damagedBlock) {
      l.put(block(n, chunk, f.blockSize, f.damage));
      if (l.get() != NAK) return false;
    }
    if (!sendUntilAck(l, block(n, chunk, f.blockSize))) return false;
    if (static_cast<int>(k) == f.repeatedBlock && !sendUntilAck(l, block(n, chunk, f.blockSize))) return false;
  }
  l.put(EOT);
  if (!l.expect(ACK) || !l.expect(CRQ)) return false;
  // An empty header ends the batch; a named one offers another file.
  const std::string closing = f.nextName.empty() ? std::string() : headerData(f.nextName, "100");
  for (int i = 0; i < f.damagedClosing; ++i) {
    l.put(block(0, closing, 128, Damage::Crc));
    if (l.get() != NAK) return false;
  }
  l.put(block(0, closing, 128));
  return l.expect(ACK);
}

// Runs a script against the line on its own thread.
class Sender {
 public:
  explicit Sender(const Pty& pty) : line_(pty.master()) {}
  ~Sender() { join(); }
  void run(std::function<void(Line&)> script) {
    line_.end(false);
    thread_ = std::thread([this, s = std::move(script)] { s(line_); });
  }
  // The program is done with the line: the script hears the rest and ends.
  void join() {
    line_.end(true);
    if (thread_.joinable()) thread_.join();
  }
  Line& line() { return line_; }

 private:
  Line line_;
  std::thread thread_;
};

// The standard YMODEM sender `sb` of lrzsz in the instrument's place. It talks
// over a socket that a thread joins to the line: on a terminal of its own, sb
// flushes its cancel away before the program can read it, as a real cable
// never would.
class Sb {
 public:
  // Sends `files` (paths); what sb tells its user goes to `log`.
  Sb(const Pty& pty, const std::vector<std::string>& files, const std::string& log) : master_(pty.master()) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, sv[1], 0);
    posix_spawn_file_actions_adddup2(&fa, sv[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = {"sb", "-k"};
    args.insert(args.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "sb", &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(sv[1]);
    sock_ = sv[0];
    if (pid_ > 0) relay_ = std::thread([this] { relay(); });
  }
  ~Sb() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    stop_ = true;
    if (relay_.joinable()) relay_.join();
    if (sock_ >= 0) ::close(sock_);
  }
  Sb(const Sb&) = delete;
  Sb& operator=(const Sb&) = delete;

  bool started() const { return pid_ > 0; }
  // The user stops sb (Ctrl+C): it sends the standard cancel and quits.
  void interrupt() { ::kill(pid_, SIGINT); }
  // sb's exit status, or -1 while it runs.
  int status() {
    int status = 0;
    if (!exited_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return status_;
  }

 private:
  bool copy(int from, int to) const {
    char buf[4096];
    const ssize_t n = ::read(from, buf, sizeof buf);
    if (n <= 0) return n < 0 && errno == EAGAIN;
    for (ssize_t done = 0; done < n;) {
      // Writing to sb after it quit must fail, not raise SIGPIPE.
      const size_t left = static_cast<size_t>(n - done);
      const ssize_t w = to == sock_ ? ::send(to, buf + done, left, MSG_NOSIGNAL) : ::write(to, buf + done, left);
      if (w > 0) done += w;
      else if (w < 0 && errno != EAGAIN) return false;
      else {
        pollfd p{to, POLLOUT, 0};
        ::poll(&p, 1, 50);
      }
    }
    return true;
  }
  void relay() {
    while (!stop_) {
      pollfd p[2] = {{sock_, POLLIN, 0}, {master_, POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      if ((p[0].revents & (POLLIN | POLLHUP)) && !copy(sock_, master_)) return;  // sb is gone
      if ((p[1].revents & POLLIN) && !copy(master_, sock_)) return;
    }
  }

  int master_;
  int sock_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
  std::atomic<bool> stop_{false};
  std::thread relay_;
};

}  // namespace sim
