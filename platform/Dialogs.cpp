/*
 * Implements the dialog seam with Qt. dialogs() hands out a test's backend when one is installed,
 * else a QtDialogs created on first use. Every dialog is parented to g_parent, which
 * setDialogParent sets and DialogOwner swaps for its lifetime. The code passes the message box
 * flags, the "description|pattern" filter strings and the from-1 filter indexes it receives
 * straight through to the Qt dialogs. CommonDialog copies its properties into a FileDialogRequest
 * and writes the answer back only when the user accepts.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include "Canvas.h"

namespace {

// A QPointer turns null when its widget is destroyed, so later dialogs then open without a parent.
QPointer<QWidget> g_parent;

QString q(const std::string& s) { return QString::fromStdString(s); }

// "*.*" stands for every file, also one whose name has no dot; here that is "*".
QString everyFileAsStar(const QString& patterns) {
  QStringList list = patterns.split(' ', Qt::SkipEmptyParts);
  for (QString& p : list)
    if (p == QLatin1String("*.*")) p = QStringLiteral("*");
  return list.join(' ');
}

// "desc|*.bin|all|*.*" -> "desc (*.bin)", "all (*)"
QStringList qtFilters(const std::string& filter) {
  QStringList parts = q(filter).split('|');
  QStringList out;
  // Entries are read in description/pattern pairs; a trailing description without a pattern is
  // dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString pattern = parts[i + 1];
    pattern.replace(';', ' ');
    const QString shown = "(" + everyFileAsStar(pattern) + ")";
    // A description that already shows its pattern, in any letter case (the
    // dialog matches names regardless of case), keeps it in its place.
    QString entry = parts[i];
    const QString own = "(" + pattern + ")";
    // For "Binary (*.BIN)|*.bin" the description's own "(*.BIN)" is found regardless of case and
    // kept with its letters; "All|*.*" gains " (*)" instead.
    if (const qsizetype at = entry.indexOf(own, 0, Qt::CaseInsensitive); at >= 0)
      entry.replace(at, own.size(), "(" + everyFileAsStar(entry.mid(at + 1, pattern.size())) + ")");
    else entry += " " + shown;
    out << entry;
  }
  return out;
}

class QtDialogs final : public DialogBackend {
 public:
  int messageBox(const std::string& prompt, int flags, const std::string& title) override {
    QMessageBox box(g_parent);
    box.setText(q(prompt));
    box.setWindowTitle(q(title));
    // Bits 0x70 choose the icon and bits 0x7 the buttons; flags without icon bits show no icon.
    switch (flags & 0x70) {
      case vb::Critical: box.setIcon(QMessageBox::Critical); break;
      case vb::Question: box.setIcon(QMessageBox::Question); break;
      case vb::Exclamation: box.setIcon(QMessageBox::Warning); break;
      case vb::Information: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    switch (flags & 0x7) {
      case vb::OKCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
      case vb::YesNoCancel: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
      case vb::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
      // OKOnly, and any button value not listed, shows a single OK button.
      default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    switch (box.exec()) {
      case QMessageBox::Yes: return vb::Yes;
      case QMessageBox::No: return vb::No;
      case QMessageBox::Cancel: return vb::Cancel;
      // Any other result, OK included, is reported as OK.
      default: return vb::OK;
    }
  }

  std::optional<std::string> fileDialog(const FileDialogRequest& req) override {
    QFileInfo proposed(q(req.fileName));
    QFileDialog dlg(g_parent, q(req.title));
    dlg.setAcceptMode(req.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(req.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setOption(QFileDialog::DontConfirmOverwrite);  // callers ask themselves
    QStringList filters = qtFilters(req.filter);
    dlg.setNameFilters(filters);
    // filterIndex counts from 1; an index outside the list leaves the dialog's default filter.
    if (req.filterIndex >= 1 && req.filterIndex <= filters.size()) dlg.selectNameFilter(filters[req.filterIndex - 1]);
    dlg.setDirectory(proposed.absolutePath());
    if (!proposed.fileName().contains('*')) dlg.selectFile(proposed.fileName());
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    // indexOf gives -1 for a filter not in the list, which becomes 0, meaning unknown.
    chosenFilter_ = static_cast<int>(filters.indexOf(dlg.selectedNameFilter())) + 1;
    return dlg.selectedFiles().first().toStdString();
  }

  int chosenFilterIndex() const override { return chosenFilter_; }

  std::optional<int32_t> chooseColor(int32_t initial, int) override {
    QColor c = QColorDialog::getColor(colorFromBgr(initial), g_parent);
    if (!c.isValid()) return std::nullopt;
    return bgrFromColor(c);
  }

  std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                      const std::string& def) override {
    bool ok = false;
    QString s = QInputDialog::getText(g_parent, q(title), q(prompt), QLineEdit::Normal, q(def), &ok);
    if (!ok) return std::nullopt;
    return s.toStdString();
  }

 private:
  int chosenFilter_ = 0;
};

DialogBackend* g_backend = nullptr;

}  // namespace

DialogBackend& dialogs() {
  static QtDialogs qt;
  return g_backend ? *g_backend : qt;
}

void setDialogBackend(DialogBackend* backend) { g_backend = backend; }
void setDialogParent(QWidget* parent) { g_parent = parent; }

// The earlier parent is restored on destruction, so nested owners unwind back to the window before
// them.
DialogOwner::DialogOwner(QWidget* owner) : previous_(g_parent) { g_parent = owner; }
DialogOwner::~DialogOwner() { g_parent = previous_; }

const std::string& appTitle() {
  static const std::string title = "Oscarta";
  return title;
}

bool confirmReplaceExisting() {
  return dialogs().messageBox("File Exist!  Do you want to continue ?", vb::YesNo | vb::Exclamation, "Message") ==
         vb::Yes;
}

int CommonDialog::showFile(bool save) {
  FileDialogRequest req;
  req.save = save;
  req.title = DialogTitle;
  req.fileName = FileName;
  req.filter = Filter;
  req.filterIndex = FilterIndex;
  req.flags = Flags;
  auto chosen = dialogs().fileDialog(req);
  // On cancel FileName and FilterIndex keep what the caller set.
  if (!chosen) return CancelError ? vb::CancelErr : 0;
  FileName = *chosen;
  // A backend that cannot tell the chosen filter (0) leaves FilterIndex as it was.
  if (int f = dialogs().chosenFilterIndex(); f > 0) FilterIndex = f;
  return 0;
}

int CommonDialog::ShowOpen() { return showFile(false); }
int CommonDialog::ShowSave() { return showFile(true); }

int CommonDialog::ShowColor() {
  auto c = dialogs().chooseColor(Color, Flags);
  // As with file dialogs, a cancelled choice leaves Color unchanged.
  if (!c) return CancelError ? vb::CancelErr : 0;
  Color = *c;
  return 0;
}
