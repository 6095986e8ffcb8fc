/*
 * Wraps a QSerialPort behind COM-style port numbers. A number n names the nth device path, taken
 * from an environment override or from the system's ttyS, ttyUSB and ttyACM devices sorted by
 * family and number. setPortOpen resolves the path, opens it, takes an exclusive flock and applies
 * the stored "baud,parity,data,stop" text. Failures are thrown as SerialError with a serial::
 * code. Input, Output, InBufferCount and clearInBuffer all require an open port.
 */
#include "SerialPort.h"

#include <QRegularExpression>
#include <QSerialPort>
#include <QSerialPortInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

struct LineSettings {
  qint32 baud = 9600;
  QSerialPort::Parity parity = QSerialPort::NoParity;
  QSerialPort::DataBits data = QSerialPort::Data8;
  QSerialPort::StopBits stop = QSerialPort::OneStop;
};

// Example: "9600, n, 8, 1" is accepted. Parity letters are matched in any case and each field is
// trimmed. Exactly four fields are required.
bool parseSettings(const std::string& text, LineSettings& out) {
  const QStringList f = QString::fromStdString(text).split(',');
  if (f.size() != 4) return false;
  bool ok = false;
  const int baud = f[0].trimmed().toInt(&ok);
  if (!ok || baud <= 0) return false;
  const QString par = f[1].trimmed().toUpper();
  if (par == "N") out.parity = QSerialPort::NoParity;
  else if (par == "O") out.parity = QSerialPort::OddParity;
  else if (par == "E") out.parity = QSerialPort::EvenParity;
  else if (par == "M") out.parity = QSerialPort::MarkParity;
  else if (par == "S") out.parity = QSerialPort::SpaceParity;
  else return false;
  const int data = f[2].trimmed().toInt(&ok);
  // Only 5 to 8 data bits are accepted; these match the numeric values of QSerialPort::DataBits.
  if (!ok || data < 5 || data > 8) return false;
  const QString stop = f[3].trimmed();
  if (stop == "1") out.stop = QSerialPort::OneStop;
  else if (stop == "2") out.stop = QSerialPort::TwoStop;
  else return false;
  // Baud and data bits are written only after every field has passed.
  out.baud = baud;
  out.data = static_cast<QSerialPort::DataBits>(data);
  return true;
}

// Order of the device families behind the COM numbers.
int family(const QString& name) {
  if (name.startsWith("ttyS")) return 0;
  if (name.startsWith("ttyUSB")) return 1;
  return 2;
}

}  // namespace

QStringList serial::devicePaths() {
  const QByteArray env = qgetenv(kPortsEnv);
  // When the variable named by kPortsEnv is set, its colon-separated paths are the whole list in
  // their given order, with empty entries skipped. A variable that is set but empty gives no
  // ports.
  if (qEnvironmentVariableIsSet(kPortsEnv)) return QString::fromLocal8Bit(env).split(':', Qt::SkipEmptyParts);

  static const QRegularExpression kName("^tty(S|USB|ACM)(\\d+)$");
  struct Dev { int fam; int num; QString path; };
  std::vector<Dev> devs;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    const auto m = kName.match(info.portName());
    if (!m.hasMatch()) continue;
    devs.push_back({family(info.portName()), m.captured(2).toInt(), info.systemLocation()});
  }
  // Example: ttyUSB0, ttyS1, ttyACM0 and ttyS0 sort to ttyS0, ttyS1, ttyUSB0, ttyACM0, which
  // become ports 1 to 4.
  std::sort(devs.begin(), devs.end(), [](const Dev& a, const Dev& b) {
    return a.fam != b.fam ? a.fam < b.fam : a.num < b.num;
  });
  QStringList out;
  for (const Dev& d : devs) out << d.path;
  return out;
}

SerialPort::SerialPort() : port_(std::make_unique<QSerialPort>()) {}

SerialPort::~SerialPort() { setPortOpen(false); }

void SerialPort::setCommPort(int16_t port) {
  // The port number can change only while the port is closed.
  if (PortOpen()) throw SerialError(serial::PortAlreadyOpen, "Port already open");
  if (port < 1) throw SerialError(serial::InvalidPortNumber, "Invalid port number");
  commPort_ = port;
}

void SerialPort::setSettings(const std::string& text) {
  LineSettings s;
  if (!parseSettings(text, s)) throw SerialError(serial::InvalidPropertyValue, "Invalid property value");
  // The text is kept as given and is parsed again at each applySettings.
  settings_ = text;
  if (PortOpen()) applySettings();
}

QString SerialPort::devicePath() const {
  const QStringList paths = serial::devicePaths();
  // The list is read again on each call, so a number follows whichever devices are present now.
  // Numbers start at 1, and a number outside the list gives an empty path.
  return commPort_ >= 1 && commPort_ <= paths.size() ? paths[commPort_ - 1] : QString();
}

bool SerialPort::PortOpen() const { return port_->isOpen(); }

void SerialPort::applySettings() {
  LineSettings s;
  // The result is ignored because settings_ is assigned here only text that parseSettings
  // accepted.
  parseSettings(settings_, s);
  // When any setting is refused, the port is closed so it does not stay open half configured.
  if (!port_->setBaudRate(s.baud) || !port_->setParity(s.parity) || !port_->setDataBits(s.data) ||
      !port_->setStopBits(s.stop) || !port_->setFlowControl(QSerialPort::NoFlowControl)) {
    port_->close();
    throw SerialError(serial::InvalidPropertyValue, "Invalid property value");
  }
}

void SerialPort::setPortOpen(bool open) {
  if (!open) {
    // Closing also releases the lock that marks the port as in use.
    if (port_->isOpen()) port_->close();
    return;
  }
  if (port_->isOpen()) throw SerialError(serial::PortAlreadyOpen, "Port already open");
  const QString path = devicePath();
  if (path.isEmpty()) throw SerialError(serial::InvalidPortNumber, "Invalid port number");
  port_->setPortName(path);
  if (!port_->open(QIODevice::ReadWrite)) {
    const auto err = port_->error();
    const std::string why = port_->errorString().toStdString();
    // Clears the error so the next operation does not see it.
    port_->clearError();
    if (err == QSerialPort::DeviceNotFoundError) throw SerialError(serial::InvalidPortNumber, "Invalid port number");
    // Refused although this user may open the device: Qt's own lock file for
    // it is held, so another program has it open.
    if (err == QSerialPort::PermissionError && ::access(path.toLocal8Bit().constData(), R_OK | W_OK) == 0)
      throw SerialError(serial::PortAlreadyOpen, "Port already open");
    // Tell a port that someone else holds from one we may not open.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // errno is saved before close can change it. EBUSY means the device is held exclusively
    // elsewhere.
    const int openErr = errno;
    if (fd >= 0) ::close(fd);
    if (fd < 0 && openErr == EBUSY) throw SerialError(serial::PortAlreadyOpen, "Port already open");
    throw SerialError(serial::PortNotAvailable, "The port is not available (" + why + ")");
  }
  // Another component holding the same device, in this program or another,
  // holds this lock.
  if (::flock(port_->handle(), LOCK_EX | LOCK_NB) != 0) {
    port_->close();
    throw SerialError(serial::PortAlreadyOpen, "Port already open");
  }
  applySettings();
  // A device that goes away closes the port; later input and output report it.
  QObject::disconnect(port_.get(), &QSerialPort::errorOccurred, nullptr, nullptr);
  QObject::connect(port_.get(), &QSerialPort::errorOccurred, port_.get(), [p = port_.get()](QSerialPort::SerialPortError e) {
    if (e == QSerialPort::ResourceError && p->isOpen()) p->close();
  });
}

int SerialPort::InBufferCount() {
  if (!port_->isOpen()) throw SerialError(serial::PortNotOpen, "Operation valid only when the port is open");
  // Bytes the system holds are taken into the port's buffer first, so the
  // count is the same whether or not messages ran since they arrived.
  int pending = 0;
  // waitForReadyRead(0) moves bytes the system holds into Qt's buffer. It may also raise a
  // ResourceError, and the handler then closes the port, so the open state is checked again
  // afterwards.
  if (::ioctl(port_->handle(), FIONREAD, &pending) == 0 && pending > 0) port_->waitForReadyRead(0);
  if (!port_->isOpen()) throw SerialError(serial::PortNotOpen, "Operation valid only when the port is open");
  // The count is capped at INT32_MAX to fit the int result.
  return static_cast<int>(std::min<qint64>(port_->bytesAvailable(), INT32_MAX));
}

void SerialPort::clearInBuffer() {
  if (!port_->isOpen()) throw SerialError(serial::PortNotOpen, "Operation valid only when the port is open");
  port_->clear(QSerialPort::Input);
  // What the port had already taken from the system goes too.
  port_->readAll();
}

QByteArray SerialPort::Input() {
  if (!port_->isOpen()) throw SerialError(serial::PortNotOpen, "Operation valid only when the port is open");
  // Called only to pull pending system bytes into the buffer; it throws if the port closed in the
  // meantime.
  InBufferCount();
  // A positive inputLen_ limits one read to that many bytes, and otherwise everything buffered is
  // returned.
  return inputLen_ > 0 ? port_->read(inputLen_) : port_->readAll();
}

void SerialPort::Output(const QByteArray& bytes) {
  if (!port_->isOpen()) throw SerialError(serial::PortNotOpen, "Operation valid only when the port is open");
  // flush passes as much of the write buffer to the port as it can without blocking.
  port_->write(bytes);
  port_->flush();
}
