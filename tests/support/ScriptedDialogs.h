// Answers the program's dialogs from a script and records what was shown.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "Dialogs.h"

// One dialog as messageBox received it, kept in the order the dialogs came.
struct ShownMessage {
  std::string prompt;
  int flags;
  std::string title;
};

// The constructor installs this object as the dialog backend and the destructor sets the backend
// to null, even if another instance was installed in between, so instances should not overlap.
class ScriptedDialogs final : public DialogBackend {
 public:
  ScriptedDialogs() { setDialogBackend(this); }
  ~ScriptedDialogs() override { setDialogBackend(nullptr); }

  // Each queue is used front first, one entry per dialog; when a queue is empty, the dialog gets
  // the default written beside it.
  std::deque<int> messageAnswers;                         // default vb::OK
  std::deque<std::optional<std::string>> fileAnswers;     // nullopt = cancel
  std::deque<int> filterAnswers;                          // filter entry chosen; default the proposed one
  std::deque<std::optional<int32_t>> colorAnswers;        // nullopt = cancel
  std::deque<std::optional<std::string>> inputAnswers;

  // Every request is appended in arrival order, so a test can check after the run what was shown
  // and with which arguments.
  std::vector<ShownMessage> messages;
  std::vector<FileDialogRequest> fileRequests;
  std::vector<int32_t> colorRequests;

  int messageBox(const std::string& prompt, int flags, const std::string& title) override {
    messages.push_back({prompt, flags, title});
    if (messageAnswers.empty()) return vb::OK;
    int a = messageAnswers.front();
    messageAnswers.pop_front();
    return a;
  }
  std::optional<std::string> fileDialog(const FileDialogRequest& req) override {
    fileRequests.push_back(req);
    // The index proposed by the request stands unless a scripted filter answer is queued.
    // chosenFilterIndex returns it afterwards, so it reflects only the most recent file dialog.
    chosenFilter_ = req.filterIndex;
    if (!filterAnswers.empty()) {
      chosenFilter_ = filterAnswers.front();
      filterAnswers.pop_front();
    }
    return pop(fileAnswers);
  }
  int chosenFilterIndex() const override { return chosenFilter_; }
  std::optional<int32_t> chooseColor(int32_t initial, int) override {
    colorRequests.push_back(initial);
    return pop(colorAnswers);
  }
  // The prompt, title and default are not recorded; an empty queue answers as a cancel.
  std::optional<std::string> inputBox(const std::string&, const std::string&, const std::string&) override {
    return pop(inputAnswers);
  }

 private:
  int chosenFilter_ = 0;
  // Used by each queue of optional answers: an empty queue gives nullopt, so an unscripted dialog
  // behaves as cancelled.
  template <typename T> static std::optional<T> pop(std::deque<std::optional<T>>& q) {
    if (q.empty()) return std::nullopt;
    auto v = q.front();
    q.pop_front();
    return v;
  }
};
