#include "Language.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QWidget>

#include <functional>

#include "ComboEntries.h"
#include "Profile.h"
#include "Shared.h"

namespace {

constexpr int kLanBuffer = 127;

QString q(const std::string& s) { return QString::fromStdString(s); }

// One caption the language file may replace: where it is looked up, how it is read and set.
struct Caption {
  std::string section, key;
  std::function<QString()> get;
  std::function<void(const QString&)> set;
};

bool takesPart(const QString& name) { return !name.isEmpty() && !name.startsWith(QLatin1String("qt_")); }

bool showsPicture(const QLabel* l) { return !l->pixmap().isNull() || !l->picture().isNull() || l->movie(); }

class Walker {
 public:
  explicit Walker(QWidget* window) : root_(window), W_(window->objectName().toStdString()) {}

  std::vector<Caption> captions() {
    std::vector<Caption> out;
    out.push_back({W_, "Caption", [w = root_] { return w->windowTitle(); },
                   [w = root_](const QString& t) { w->setWindowTitle(t); }});
    collect(root_);
    for (QObject* o : order_) describe(o, out);
    return out;
  }

 private:
  // The window's controls in creation order; other windows parented to this
  // one are not its controls. Actions reached through menus count once.
  void collect(QObject* parent) {
    for (QObject* o : parent->children()) {
      auto* w = qobject_cast<QWidget*>(o);
      if (w && w->isWindow() && !qobject_cast<QMenu*>(w)) continue;
      visit(o);
      collect(o);
    }
  }

  void visit(QObject* o) {
    if (auto* m = qobject_cast<QMenu*>(o)) {
      add(m->menuAction());
      for (QAction* a : m->actions()) visitAction(a);
      return;
    }
    if (auto* a = qobject_cast<QAction*>(o)) {
      visitAction(a);
      return;
    }
    add(o);
    if (auto* w = qobject_cast<QWidget*>(o))
      for (QAction* a : w->actions()) visitAction(a);
  }

  void visitAction(QAction* a) {
    add(a);
    if (QMenu* sub = a->menu()) visit(sub);
  }

  void add(QObject* o) {
    if (seen_.contains(o)) return;
    seen_.insert(o);
    order_.push_back(o);
  }

  static QString actionName(QAction* a) {
    if (takesPart(a->objectName())) return a->objectName();
    if (QMenu* m = a->menu()) return m->objectName();
    return {};
  }

  void describe(QObject* o, std::vector<Caption>& out) const {
    if (auto* a = qobject_cast<QAction*>(o)) {
      QString name = actionName(a);
      if (a->isSeparator() || !takesPart(name)) return;
      out.push_back({W_, name.toStdString(), [a] { return a->text(); }, [a](const QString& t) { a->setText(t); }});
      return;
    }
    const QString name = o->objectName();
    if (!takesPart(name)) return;
    const std::string n = name.toStdString();
    if (auto* l = qobject_cast<QLabel*>(o)) {
      if (showsPicture(l)) return;  // a picture, not a caption
      captionWithIndex(o, n, [l] { return l->text(); }, [l](const QString& t) { l->setText(t); }, out);
    } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
      captionWithIndex(o, n, [b] { return b->text(); }, [b](const QString& t) { b->setText(t); }, out);
    } else if (auto* g = qobject_cast<QGroupBox*>(o)) {
      out.push_back({W_, n, [g] { return g->title(); }, [g](const QString& t) { g->setTitle(t); }});
    } else if (auto* c = qobject_cast<QComboBox*>(o)) {
      for (int j = 0; j < c->count(); ++j)
        out.push_back({W_ + n, std::to_string(j), [c, j] { return c->itemText(j); },
                       [c, j](const QString& t) { setEntryText(c, j, t); }});
    }
  }

  // An element of a control array is looked up by the array's name, then by
  // the name followed by its index, so the element's own key wins.
  void captionWithIndex(QObject* o, const std::string& n, std::function<QString()> get,
                        std::function<void(const QString&)> set, std::vector<Caption>& out) const {
    out.push_back({W_, n, get, set});
    QVariant idx = o->property("vbIndex");
    if (idx.isValid()) out.push_back({W_, n + std::to_string(idx.toInt()), get, set});
  }

  QWidget* root_;
  std::string W_;
  QSet<QObject*> seen_;
  std::vector<QObject*> order_;
};

// The current language file, read once for all the captions of a window; a
// missing file reads as empty.
profile::Document currentLanFile() {
  const std::string& file = shared().LanFilePath;
  if (file.empty() || !QFileInfo(q(file)).isFile()) return {};
  return profile::Document::read(file);
}

// Looked up with an empty default, so a missing or empty value keeps the
// caller's text whole.
std::string lanString(const profile::Document& file, const std::string& section, const std::string& key,
                      const std::string& def) {
  std::string value;
  int n = file.getString(section, key, std::string(), value, kLanBuffer);
  return n > 0 ? value : def;
}

}  // namespace

void SetLanFile(const int16_t& lang) {
  Shared& s = shared();
  s.LanFilePath = s.AppDir + (lang == 0 ? "ChineseS.Lan" : "English.Lan");
}

std::string ReadLanString(const std::string& section, const std::string& key, const std::string& def) {
  return lanString(currentLanFile(), section, key, def);
}

void ApplyLanguage(QWidget* window) {
  if (!window) return;
  std::vector<Caption> list;
  try {
    list = Walker(window).captions();
  } catch (...) {
    return;
  }
  const profile::Document file = currentLanFile();
  for (const Caption& c : list) {
    try {
      const QString current = c.get();
      const QString text = q(lanString(file, c.section, c.key, current.toStdString()));
      if (text != current) c.set(text);
    } catch (...) {
      // A caption that cannot be read or set stays as it is.
    }
  }
}

std::vector<std::pair<std::string, std::string>> LanguageLookups(QWidget* window) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!window) return out;
  for (const Caption& c : Walker(window).captions()) out.emplace_back(c.section, c.key);
  return out;
}
