// The serial-port component: one port chosen by its COM number, opened with a
// settings text such as "115200,N,8,1", read and written as raw bytes.
// platform/ knows nothing of the windows.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

class QSerialPort;

// A failed operation of the component, with its error number and description.
class SerialError : public std::runtime_error {
 public:
  SerialError(int number, const std::string& description)
      : std::runtime_error(description), number_(number) {}
  int number() const { return number_; }

 private:
  int number_;
};

namespace serial {
enum : int {
  InvalidPropertyValue = 380,  // a settings text the component refuses
  InvalidPortNumber = 8002,    // no device behind the COM number
  PortAlreadyOpen = 8005,      // the port is open here or held by another program
  PortNotAvailable = 8010,     // the device exists but cannot be opened
  PortNotOpen = 8018,          // input or output on a closed port
};

// Device nodes behind COM1, COM2, ...: the list in OSCARTA_SERIAL_PORTS
// (paths separated by ':') when that is set, else the serial devices present
// (/dev/ttyS*, then ttyUSB*, then ttyACM*, each by number).
constexpr const char* kPortsEnv = "OSCARTA_SERIAL_PORTS";
QStringList devicePaths();
}  // namespace serial

class SerialPort {
 public:
  SerialPort();
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // COM number, 1 and up. Changing it while the port is open is refused (8005).
  int16_t CommPort() const { return commPort_; }
  void setCommPort(int16_t port);

  // "baud,parity,data bits,stop bits", parity N, O, E, M or S; a text that
  // cannot be parsed is refused (380) and the old one kept.
  const std::string& Settings() const { return settings_; }
  void setSettings(const std::string& text);

  // Raw-byte input: Input() gives bytes exactly as they arrived.
  void setInputModeBinary() { binary_ = true; }
  bool inputModeBinary() const { return binary_; }

  bool PortOpen() const;
  void setPortOpen(bool open);  // opening throws SerialError; closing never fails

  // Bytes received and not yet read; setting it to 0 discards them.
  int InBufferCount();
  void clearInBuffer();

  // How many bytes the next Input() takes (0 = all waiting).
  void setInputLen(int n) { inputLen_ = n < 0 ? 0 : n; }
  int InputLen() const { return inputLen_; }
  // Takes up to InputLen() waiting bytes; later bytes stay for the next read.
  QByteArray Input();

  void Output(const QByteArray& bytes);

  // The device node behind the current COM number, or empty.
  QString devicePath() const;

 private:
  void applySettings();

  std::unique_ptr<QSerialPort> port_;
  int16_t commPort_ = 1;
  std::string settings_ = "9600,N,8,1";
  bool binary_ = false;
  int inputLen_ = 0;
};
