// Message boxes and common dialogs behind one seam, so tests can answer them
// and see what was shown. A cancelled common dialog reports error 32755.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vb {
// Message box buttons, icons and answers.
enum : int { OKOnly = 0, OKCancel = 1, YesNoCancel = 3, YesNo = 4, Critical = 16, Question = 32,
             Exclamation = 48, Information = 64 };
enum : int { OK = 1, Cancel = 2, Yes = 6, No = 7 };
constexpr int CancelErr = 32755;
}  // namespace vb

struct FileDialogRequest {
  bool save = false;
  std::string title;
  std::string fileName;  // proposed path; may end in a pattern such as "dat/*.bin"
  std::string filter;    // "description|pattern|description|pattern"
  int filterIndex = 1;
  int flags = 0;
};

class DialogBackend {
 public:
  virtual ~DialogBackend() = default;
  virtual int messageBox(const std::string& prompt, int flags, const std::string& title) = 0;
  virtual std::optional<std::string> fileDialog(const FileDialogRequest& req) = 0;
  // The filter entry (from 1) chosen in the last file dialog answered; 0 when unknown.
  virtual int chosenFilterIndex() const { return 0; }
  virtual std::optional<int32_t> chooseColor(int32_t initial, int flags) = 0;
  virtual std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                              const std::string& def) = 0;
};

// The backend in use: Qt dialogs unless a test installed its own.
DialogBackend& dialogs();
void setDialogBackend(DialogBackend* backend);  // nullptr restores Qt dialogs
void setDialogParent(QWidget* parent);

// While it lives, dialogs and message boxes belong to `owner` instead of the
// main window, so closing them returns to that window.
class DialogOwner {
 public:
  explicit DialogOwner(QWidget* owner);
  ~DialogOwner();
  DialogOwner(const DialogOwner&) = delete;
  DialogOwner& operator=(const DialogOwner&) = delete;

 private:
  QPointer<QWidget> previous_;
};

// The application's title, used by message boxes.
const std::string& appTitle();

// Asks before a file that exists is replaced; only Yes replaces it.
bool confirmReplaceExisting();

// A common dialog control: set its properties, then Show*; each returns 0 or
// the cancel error when CancelError is set and the user cancelled.
class CommonDialog {
 public:
  bool CancelError = false;
  std::string FileName;
  std::string Filter;
  int FilterIndex = 1;
  int Flags = 0;
  int32_t Color = 0;
  std::string DialogTitle;

  int ShowOpen();
  int ShowSave();
  int ShowColor();

 private:
  int showFile(bool save);
};
